// Tokens of the T-SQL that the server statements are written in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace standin::server_ops {

struct Token {
    enum class Kind {
        Word,     // a keyword or a regular identifier
        Quoted,   // [name] or "name", with its escapes undone
        String,   // 'text' or N'text', with '' undone
        Number,   // 10
        Variable, // @name (text keeps the @)
        Symbol,   // = , ( ) . ; *
        End,
    };
    Kind kind = Kind::End;
    std::string text;       // the value (for Word: as written)
    std::string shown;      // the token as a message echoes it (a string: its value)
    std::size_t offset = 0; // where it starts
    std::size_t end = 0;    // just past it

    bool is_word(std::string_view keyword) const; // a Word equal to keyword, any case
    bool is_symbol(char c) const {
        return kind == Kind::Symbol && text.size() == 1 && text[0] == c;
    }
    bool is_name() const { return kind == Kind::Word || kind == Kind::Quoted; }
};

// Splits sql into tokens, skipping blanks and comments; the last token is End. An
// unterminated string, identifier or comment is reported as UnterminatedError.
struct UnterminatedError {
    std::string near; // the text it starts with
};
std::vector<Token> tokenize(std::string_view sql);

bool iequals(std::string_view a, std::string_view b);

} // namespace standin::server_ops
