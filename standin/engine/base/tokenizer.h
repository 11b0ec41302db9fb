// The T-SQL lexer: a batch becomes a flat list of tokens that keep their source text, so
// that the statement splitter and the translator can work on names and literals rather
// than on characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

enum class Tok {
    Word,     // a bare identifier or keyword: text is the word as written
    Quoted,   // [name] or "name": text is the name with the quoting removed
    String,   // '...': text is the value with '' undone
    NString,  // N'...'
    Number,   // 12, 1.5, 1e3, 0x1F
    Variable, // @name: text includes the "@"
    System,   // @@name: text includes the "@@"
    Symbol,   // operators and punctuation: ( ) , . ; = <> != <= >= + - * / % ...
    End,
};

struct Token {
    Tok kind = Tok::End;
    std::string text;
    std::size_t offset = 0; // where the token starts in the batch
    int line = 1;

    bool is_word() const { return kind == Tok::Word; }
    // A bare word equal to kw without regard to case (keywords are never bracketed).
    bool is(std::string_view kw) const;
    bool is_symbol(std::string_view s) const { return kind == Tok::Symbol && text == s; }
    bool is_name() const { return kind == Tok::Word || kind == Tok::Quoted; }
    // The token as the server would echo it in a message ("Incorrect syntax near ...").
    std::string display() const;
};

// Thrown for a lexical fault (an unclosed quote or comment) with the offending line.
struct LexError {
    std::string near;
    int line = 1;
};

// Splits a batch into tokens. Comments (-- and /* */, nested as T-SQL nests them) and
// white space are dropped. The list always ends with an End token.
std::vector<Token> tokenize(std::string_view sql);

bool iequals(std::string_view a, std::string_view b);
std::string to_upper_ascii(std::string_view s);
std::string to_lower_ascii(std::string_view s);

// Quoting for SQLite: "name" with " doubled, and 'text' with ' doubled.
std::string quote_ident(std::string_view name);
std::string quote_string(std::string_view text);

} // namespace standin
