// A value read through ODBC as the tests compare it: NULL, a number or a text.
#pragma once

#include "db/db.h"

#include <QString>

namespace odbc_test {

inline QString text(const db::Value& v) {
    if (db::is_null(v))
        return QStringLiteral("NULL");
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return QString::number(*i);
    if (const auto* s = std::get_if<QString>(&v))
        return *s;
    if (const auto* b = std::get_if<bool>(&v))
        return *b ? "1" : "0";
    return QStringLiteral("?");
}

} // namespace odbc_test
