#include "tokenizer.h"

#include <cctype>

namespace standin {
namespace {

bool word_start(unsigned char c) {
    return std::isalpha(c) || c == '_' || c == '#' || c >= 0x80;
}
bool word_char(unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '#' || c == '$' || c == '@' || c >= 0x80;
}

class Lexer {
public:
    explicit Lexer(std::string_view s) : src_(s) {}

    std::vector<Token> run() {
        std::vector<Token> out;
        while (true) {
            skip_blank();
            if (pos_ >= src_.size())
                break;
            out.push_back(next());
        }
        Token end;
        end.kind = Tok::End;
        end.offset = src_.size();
        end.line = line_;
        out.push_back(end);
        return out;
    }

private:
    char peek(std::size_t ahead = 0) const {
        return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0';
    }
    void advance() {
        if (src_[pos_] == '\n')
            ++line_;
        ++pos_;
    }

    void skip_blank() {
        while (pos_ < src_.size()) {
            char c = peek();
            if (std::isspace(static_cast<unsigned char>(c))) {
                advance();
            } else if (c == '-' && peek(1) == '-') {
                while (pos_ < src_.size() && peek() != '\n')
                    advance();
            } else if (c == '/' && peek(1) == '*') {
                skip_block_comment();
            } else {
                break;
            }
        }
    }

    void skip_block_comment() {
        int start_line = line_;
        int depth = 0;
        while (pos_ < src_.size()) {
            if (peek() == '/' && peek(1) == '*') {
                ++depth;
                advance();
                advance();
            } else if (peek() == '*' && peek(1) == '/') {
                advance();
                advance();
                if (--depth == 0)
                    return;
            } else {
                advance();
            }
        }
        throw LexError{"/*", start_line};
    }

    // Reads up to the closing quote; a doubled closing quote stands for itself.
    std::string quoted(char close) {
        int start_line = line_;
        advance(); // the opening quote
        std::string text;
        while (true) {
            if (pos_ >= src_.size())
                throw LexError{std::string(1, close == ']' ? '[' : close) + text, start_line};
            char c = peek();
            if (c == close) {
                if (peek(1) == close) {
                    text += c;
                    advance();
                    advance();
                    continue;
                }
                advance();
                return text;
            }
            text += c;
            advance();
        }
    }

    Token next() {
        Token t;
        t.offset = pos_;
        t.line = line_;
        unsigned char c = static_cast<unsigned char>(peek());
        if ((c == 'N' || c == 'n') && peek(1) == '\'') {
            advance();
            t.kind = Tok::NString;
            t.text = quoted('\'');
        } else if (c == '\'') {
            t.kind = Tok::String;
            t.text = quoted('\'');
        } else if (c == '[') {
            t.kind = Tok::Quoted;
            t.text = quoted(']');
        } else if (c == '"') {
            t.kind = Tok::Quoted;
            t.text = quoted('"');
        } else if (c == '@') {
            std::size_t start = pos_;
            advance();
            t.kind = Tok::Variable;
            if (peek() == '@') {
                advance();
                t.kind = Tok::System;
            }
            while (pos_ < src_.size() && word_char(static_cast<unsigned char>(peek())))
                advance();
            t.text = std::string(src_.substr(start, pos_ - start));
        } else if (std::isdigit(c) ||
                   (c == '.' && std::isdigit(static_cast<unsigned char>(peek(1))))) {
            t.kind = Tok::Number;
            t.text = number();
        } else if (word_start(c)) {
            std::size_t start = pos_;
            while (pos_ < src_.size() && word_char(static_cast<unsigned char>(peek())))
                advance();
            t.kind = Tok::Word;
            t.text = std::string(src_.substr(start, pos_ - start));
        } else {
            t.kind = Tok::Symbol;
            static constexpr std::string_view two[] = {"<>", "!=", "<=", ">=", "!<", "!>",
                                                       "+=", "-=", "*=", "/=", "::"};
            for (std::string_view op : two) {
                if (src_.substr(pos_, 2) == op) {
                    advance();
                    advance();
                    t.text = std::string(op);
                    return t;
                }
            }
            t.text = std::string(1, static_cast<char>(c));
            advance();
        }
        return t;
    }

    std::string number() {
        std::size_t start = pos_;
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
            advance();
            advance();
            while (std::isxdigit(static_cast<unsigned char>(peek())))
                advance();
            return std::string(src_.substr(start, pos_ - start));
        }
        while (std::isdigit(static_cast<unsigned char>(peek())))
            advance();
        if (peek() == '.') {
            advance();
            while (std::isdigit(static_cast<unsigned char>(peek())))
                advance();
        }
        if ((peek() == 'e' || peek() == 'E') &&
            (std::isdigit(static_cast<unsigned char>(peek(1))) ||
             ((peek(1) == '+' || peek(1) == '-') &&
              std::isdigit(static_cast<unsigned char>(peek(2)))))) {
            advance();
            advance();
            while (std::isdigit(static_cast<unsigned char>(peek())))
                advance();
        }
        return std::string(src_.substr(start, pos_ - start));
    }

    std::string_view src_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

} // namespace

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string to_upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string to_lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool Token::is(std::string_view kw) const {
    return kind == Tok::Word && iequals(text, kw);
}

std::string Token::display() const {
    switch (kind) {
    case Tok::String:
        return text;
    case Tok::NString:
        return text;
    case Tok::End:
        return "";
    default:
        return text;
    }
}

std::vector<Token> tokenize(std::string_view sql) {
    return Lexer(sql).run();
}

std::string quote_ident(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string quote_string(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

} // namespace standin
