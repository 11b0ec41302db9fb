// Date and time texts as SQL Server reads them, and the ISO texts the engine stores.
#pragma once

#include "values.h"
#include "errors.h"

#include <optional>
#include <string>
#include <string_view>

namespace standin {

// The order SET DATEFORMAT gives to a day, a month and a year written as numbers.
enum class DateOrder { MDY, DMY, YMD, YDM, MYD, DYM };

std::optional<DateOrder> parse_date_order(std::string_view s);
std::string date_order_name(DateOrder o);

struct DateTimeParts {
    int year = 1900, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
    long nanos = 0;
};

// Reads a text as a value of the given date or time type under the session's order: the
// numeric forms (d/m/y in the set order, 'yyyymmdd', ISO 8601 with "T"), English month
// names, and an optional time. Throws SqlError 241 for a text that is no date, 242 for a
// datetime or smalldatetime out of range (such as 31/02/2023). from_type names the
// text's own type for the 242 message ("varchar" or "nvarchar").
DateTimeParts read_datetime(std::string_view text, SqlType to, DateOrder order,
                            std::string_view from_type = "varchar");

// A day count since 1900-01-01 (with a fraction for the time), as datetime reads numbers.
DateTimeParts datetime_from_days(double days);

// The stored ISO form of a value of that type.
std::string format_datetime(const DateTimeParts& p, SqlType type, int scale);

// True when the text is already the stored form of that type, so that no conversion runs.
bool is_stored_form(std::string_view text, SqlType type);

// Now, as the server clock gives it.
DateTimeParts now_local();

} // namespace standin
