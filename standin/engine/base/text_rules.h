// How SQL Server's SQL_Latin1_General_CP1_CI_AS treats text, for the collation and the
// functions that the engine registers on every connection: case-insensitive,
// accent-sensitive, trailing blanks ignored, leading blanks significant.
#pragma once

#include <string>
#include <string_view>

namespace standin {

// <0, 0, >0. Letters order by their base letter first, so "e" < "é" < "f"; two texts that
// differ only in case (or trailing blanks) compare equal.
int ci_as_compare(std::string_view a, std::string_view b);

// The same under the Unicode rules of that collation (a word sort): hyphens and apostrophes
// are passed over first, and count only between texts that are otherwise equal, after every
// letter.
int ci_as_word_compare(std::string_view a, std::string_view b);

// T-SQL LIKE under the same rules: % _ [abc] [a-f] [^x], and an optional escape character.
bool tsql_like(std::string_view text, std::string_view pattern, char32_t escape = 0);

std::string utf8_upper(std::string_view s);
std::string utf8_lower(std::string_view s);
std::size_t utf8_length(std::string_view s);
// The first n characters (n >= 0) or, with from_end, the last n.
std::string utf8_prefix(std::string_view s, std::size_t n);
std::string utf8_suffix(std::string_view s, std::size_t n);
std::string_view trim_trailing_blanks(std::string_view s);

} // namespace standin
