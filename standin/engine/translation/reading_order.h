// ROW_NUMBER() OVER (ORDER BY (SELECT NULL)) over a whole table numbers its rows in the
// order the server reads them. SQLite computes such a window by copying every column of
// every row aside first; numbering the row ids alone and joining the rows back gives the
// same numbers in the same order, and lets an outer range on the number read only the rows
// in it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace standin {

// The translated statement with each derived table of the form
//   (SELECT ROW_NUMBER() OVER(ORDER BY(SELECT NULL)) AS k, "m".* FROM <table> m)
// or with plain column names in place of "m".*, numbered by row id, or nullopt when it holds none. Only for statements that read tables:
// a view has no row ids of its own.
std::optional<std::string> number_by_row_id(std::string_view sql);

} // namespace standin
