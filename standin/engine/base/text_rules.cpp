#include "text_rules.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace standin {
namespace {

// Decodes one UTF-8 sequence; a malformed byte stands for itself.
char32_t decode(std::string_view s, std::size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra == 0 || i + extra >= s.size()) {
        ++i;
        return c;
    }
    char32_t cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return c;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += extra + 1;
    return cp;
}

void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char32_t lower(char32_t c) {
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    if (c >= 0x100 && c <= 0x137)
        return c | 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1) ? c + 1 : c;
    if (c >= 0x14A && c <= 0x177)
        return c | 1;
    if (c == 0x178)
        return 0xFF;
    if ((c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    return c;
}

char32_t upper(char32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') ? c - 32 : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return c - 32;
    if (c == 0xFF)
        return 0x178;
    if (c >= 0x100 && c <= 0x137)
        return c & ~char32_t(1);
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1) ? c : c - 1;
    if (c >= 0x14A && c <= 0x177)
        return c & ~char32_t(1);
    if ((c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) || (c >= 0x430 && c <= 0x44F))
        return c - 32;
    if (c >= 0x450 && c <= 0x45F)
        return c - 80;
    return c;
}

// The letter without its accent, for the first ordering pass (already lower case).
char32_t base(char32_t c) {
    if (c < 0xE0 || c > 0x17F)
        return c;
    static constexpr char kLatin1[] = "aaaaaaaceeeeiiiidnooooo/ouuuuyty"; // U+00E0..U+00FF
    if (c <= 0xFF) {
        char b = kLatin1[c - 0xE0];
        return (b == '/' || c == 0xE6 || c == 0xF0 || c == 0xFE) ? c : static_cast<char32_t>(b);
    }
    // U+0100..U+017F in runs of one base letter.
    static constexpr std::pair<char, int> kRuns[] = {
        {'a', 6}, {'c', 8}, {'d', 4},  {'e', 10}, {'g', 8}, {'h', 4}, {'i', 10},
        {'i', 2}, {'j', 2}, {'k', 3},  {'l', 10}, {'n', 9}, {'o', 8}, {'r', 6},
        {'s', 8}, {'t', 6}, {'u', 12}, {'w', 2},  {'y', 3}, {'z', 6}, {'s', 1}};
    char32_t offset = c - 0x100;
    for (const auto& [letter, count] : kRuns) {
        if (offset < static_cast<char32_t>(count))
            return static_cast<char32_t>(letter);
        offset -= static_cast<char32_t>(count);
    }
    return c;
}

bool all_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

std::vector<char32_t> folded(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();)
        out.push_back(lower(decode(s, i)));
    return out;
}

} // namespace

std::string_view trim_trailing_blanks(std::string_view s) {
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

namespace {

// Any text: by base letters first, then by accents, trailing blanks ignored.
int ci_as_compare_general(std::string_view a, std::string_view b) {
    a = trim_trailing_blanks(a);
    b = trim_trailing_blanks(b);
    std::vector<char32_t> fa = folded(a), fb = folded(b);
    std::size_t n = std::min(fa.size(), fb.size());
    for (std::size_t i = 0; i < n; ++i) {
        char32_t x = base(fa[i]), y = base(fb[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (fa.size() != fb.size())
        return fa.size() < fb.size() ? -1 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        if (fa[i] != fb[i])
            return fa[i] < fb[i] ? -1 : 1;
    }
    return 0;
}

bool all_blanks(std::string_view s) {
    return s.find_first_not_of(' ') == std::string_view::npos;
}

int fold_ascii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

} // namespace

// One pass while both texts are ASCII, which is what index upkeep meets almost always; the
// first other byte hands the whole comparison to the general rule. Up to the first
// difference an ASCII letter is its own base letter, so both ways agree.
int ci_as_compare(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if ((x | y) >= 0x80)
            return ci_as_compare_general(a, b);
        if (x == y)
            continue;
        const int fx = fold_ascii(x), fy = fold_ascii(y);
        if (fx == fy)
            continue;
        // A text that has only blanks left ends here: it is the shorter one.
        if (x == ' ' && all_blanks(a.substr(i)))
            return -1;
        if (y == ' ' && all_blanks(b.substr(i)))
            return 1;
        return fx < fy ? -1 : 1;
    }
    const std::string_view rest = a.size() > n ? a.substr(n) : b.substr(n);
    if (all_blanks(rest))
        return 0;
    if (!all_ascii(rest))
        return ci_as_compare_general(a, b);
    return a.size() > n ? 1 : -1;
}

int ci_as_word_compare(std::string_view a, std::string_view b) {
    const auto ignorable = [](char c) { return c == '-' || c == '\''; };
    if (std::none_of(a.begin(), a.end(), ignorable) && std::none_of(b.begin(), b.end(), ignorable))
        return ci_as_compare(a, b);
    std::string sa, sb, ta(a), tb(b);
    for (char c : a)
        if (!ignorable(c))
            sa += c;
    for (char c : b)
        if (!ignorable(c))
            sb += c;
    if (const int c = ci_as_compare(sa, sb); c != 0)
        return c;
    // Otherwise equal: the text without the mark first ('coop' < 'co-op').
    for (std::string* t : {&ta, &tb})
        std::replace_if(t->begin(), t->end(), ignorable, '\x7f');
    return ci_as_compare(ta, tb);
}

namespace {

bool like_at(const std::vector<char32_t>& t, std::size_t ti, const std::vector<char32_t>& p,
             std::size_t pi, char32_t esc) {
    while (pi < p.size()) {
        char32_t pc = p[pi];
        if (esc != 0 && pc == esc && pi + 1 < p.size()) {
            if (ti >= t.size() || t[ti] != p[pi + 1])
                return false;
            ++ti;
            pi += 2;
            continue;
        }
        if (pc == '%') {
            while (pi < p.size() && p[pi] == '%')
                ++pi;
            if (pi == p.size())
                return true;
            for (std::size_t k = ti; k <= t.size(); ++k)
                if (like_at(t, k, p, pi, esc))
                    return true;
            return false;
        }
        if (ti >= t.size())
            return false;
        if (pc == '_') {
            ++ti;
            ++pi;
            continue;
        }
        if (pc == '[') {
            std::size_t close = pi + 1;
            if (close < p.size() && p[close] == '^')
                ++close;
            if (close < p.size())
                ++close; // a "]" right after "[" or "[^" is a member
            while (close < p.size() && p[close] != ']')
                ++close;
            if (close < p.size()) {
                std::size_t k = pi + 1;
                bool negate = p[k] == '^';
                if (negate)
                    ++k;
                bool hit = false;
                for (; k < close; ++k) {
                    if (k + 2 < close && p[k + 1] == '-') {
                        if (t[ti] >= p[k] && t[ti] <= p[k + 2])
                            hit = true;
                        k += 2;
                    } else if (t[ti] == p[k]) {
                        hit = true;
                    }
                }
                if (hit == negate)
                    return false;
                ++ti;
                pi = close + 1;
                continue;
            }
        }
        if (t[ti] != pc)
            return false;
        ++ti;
        ++pi;
    }
    return ti == t.size();
}

} // namespace

bool tsql_like(std::string_view text, std::string_view pattern, char32_t escape) {
    std::vector<char32_t> t = folded(text), p = folded(pattern);
    return like_at(t, 0, p, 0, lower(escape));
}

std::string utf8_upper(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();)
        encode(upper(decode(s, i)), out);
    return out;
}

std::string utf8_lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();)
        encode(lower(decode(s, i)), out);
    return out;
}

std::size_t utf8_length(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        decode(s, i);
        ++n;
    }
    return n;
}

std::string utf8_prefix(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < n && i < s.size(); ++k)
        decode(s, i);
    return std::string(s.substr(0, i));
}

std::string utf8_suffix(std::string_view s, std::size_t n) {
    std::size_t len = utf8_length(s);
    if (n >= len)
        return std::string(s);
    std::size_t i = 0;
    for (std::size_t k = 0; k < len - n; ++k)
        decode(s, i);
    return std::string(s.substr(i));
}

} // namespace standin
