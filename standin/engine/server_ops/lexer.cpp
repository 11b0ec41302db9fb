#include "lexer.h"

#include <cctype>

namespace standin::server_ops {
namespace {

bool word_start(unsigned char c) {
    return std::isalpha(c) || c == '_' || c == '#' || c >= 0x80;
}
bool word_char(unsigned char c) {
    return word_start(c) || std::isdigit(c) || c == '$' || c == '@';
}

// Reads a delimited text starting after its opening character; close doubled is the
// escape. Returns the offset just past the closing character, or npos.
std::size_t delimited(std::string_view sql, std::size_t i, char close, std::string& out) {
    while (i < sql.size()) {
        if (sql[i] == close) {
            if (i + 1 < sql.size() && sql[i + 1] == close) {
                out += close;
                i += 2;
                continue;
            }
            return i + 1;
        }
        out += sql[i++];
    }
    return std::string_view::npos;
}

} // namespace

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool Token::is_word(std::string_view keyword) const {
    return kind == Kind::Word && iequals(text, keyword);
}

std::vector<Token> tokenize(std::string_view sql) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (true) {
        while (i < sql.size()) {
            const auto c = static_cast<unsigned char>(sql[i]);
            if (std::isspace(c)) {
                ++i;
            } else if (sql.substr(i, 2) == "--") {
                while (i < sql.size() && sql[i] != '\n')
                    ++i;
            } else if (sql.substr(i, 2) == "/*") {
                const std::size_t close = sql.find("*/", i + 2);
                if (close == std::string_view::npos)
                    throw UnterminatedError{std::string(sql.substr(i, 10))};
                i = close + 2;
            } else {
                break;
            }
        }
        Token t;
        t.offset = i;
        if (i >= sql.size()) {
            t.end = i;
            tokens.push_back(std::move(t));
            return tokens;
        }
        const auto c = static_cast<unsigned char>(sql[i]);
        std::size_t end = i + 1;
        if ((c == 'N' || c == 'n') && i + 1 < sql.size() && sql[i + 1] == '\'') {
            t.kind = Token::Kind::String;
            end = delimited(sql, i + 2, '\'', t.text);
        } else if (c == '\'') {
            t.kind = Token::Kind::String;
            end = delimited(sql, i + 1, '\'', t.text);
        } else if (c == '[') {
            t.kind = Token::Kind::Quoted;
            end = delimited(sql, i + 1, ']', t.text);
        } else if (c == '"') {
            t.kind = Token::Kind::Quoted;
            end = delimited(sql, i + 1, '"', t.text);
        } else if (c == '@') {
            t.kind = Token::Kind::Variable;
            while (end < sql.size() && word_char(static_cast<unsigned char>(sql[end])))
                ++end;
            t.text = std::string(sql.substr(i, end - i));
        } else if (std::isdigit(c)) {
            t.kind = Token::Kind::Number;
            while (end < sql.size() && std::isdigit(static_cast<unsigned char>(sql[end])))
                ++end;
            t.text = std::string(sql.substr(i, end - i));
        } else if (word_start(c)) {
            t.kind = Token::Kind::Word;
            while (end < sql.size() && word_char(static_cast<unsigned char>(sql[end])))
                ++end;
            t.text = std::string(sql.substr(i, end - i));
        } else {
            t.kind = Token::Kind::Symbol;
            t.text = std::string(1, static_cast<char>(c));
        }
        if (end == std::string_view::npos)
            throw UnterminatedError{std::string(sql.substr(i, 10))};
        t.end = end;
        t.shown = t.kind == Token::Kind::String ? t.text : std::string(sql.substr(i, end - i));
        tokens.push_back(std::move(t));
        i = end;
    }
}

} // namespace standin::server_ops
