// How the server compares article codes, for the few places where the program must know in
// advance which rows a comparison will match.
#pragma once

#include "db/db.h"

#include <QString>

namespace yearopen {

// The text without leading and trailing blanks (spaces only, as the program has always
// trimmed).
QString trim_blanks(const QString& text);

// Upper case as the server's UPPER makes it: character by character, each to its one
// upper-case character, so that the text keeps its length ("ß" and ligatures stay as they
// are, where a full case mapping would write "SS" or two letters).
QString server_upper(const QString& text);

// The code as the program looks an article up: without leading and trailing blanks, in
// upper case.
QString search_key(const QString& code);

// The code by which the stock recomputation finds an article again and sums its movements:
// its search key, except that a code beginning with blanks keeps them (without them it would
// name another article's row, or none, and its own stock would be lost). Trailing blanks go
// either way: the server ignores them.
QString article_key(const QString& code);

// A key under which two texts are equal exactly when the server's case-insensitive,
// trailing-blank-insensitive collation holds them equal (leading blanks count).
QString collation_key(const QString& text);

// A value's text form; Null gives "".
QString as_text(const db::Value& value);

} // namespace yearopen
