// Binding db::Value parameters to "?" markers. Internal to db/.
#pragma once

#include "db/handles.h"

#include <deque>

namespace db::detail {

// Owns the buffers that the driver reads at execution; keep it alive until the statement
// has been executed.
class BoundParameters {
public:
    BoundParameters(SQLHSTMT stmt, const std::vector<Value>& params);
    BoundParameters(const BoundParameters&) = delete;
    BoundParameters& operator=(const BoundParameters&) = delete;

private:
    struct Slot {
        SQLLEN indicator = 0;
        union {
            unsigned char bit;
            std::int64_t integer;
            double real;
            SQL_DATE_STRUCT date;
            SQL_TIMESTAMP_STRUCT timestamp;
        } scalar{};
        QString text;
    };
    void bind_one(SQLHSTMT stmt, SQLUSMALLINT number, const Value& value, Slot& slot);

    std::deque<Slot> m_slots; // stable addresses
};

} // namespace db::detail
