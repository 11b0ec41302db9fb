#include "db/db.h"

namespace db {

namespace {

QString first_message(const std::vector<Diagnostic>& records) {
    // Informational records (SQLSTATE class 01) can precede the error that failed a batch.
    for (const Diagnostic& d : records)
        if (!d.message.isEmpty() && !d.sqlstate.startsWith(QLatin1String("01")))
            return d.message;
    for (const Diagnostic& d : records)
        if (!d.message.isEmpty())
            return d.message;
    return {};
}

} // namespace

Error::Error(std::int32_t number, std::vector<Diagnostic> records)
    : std::runtime_error(first_message(records).toStdString()), m_number(number),
      m_records(std::move(records)) {}

QString Error::description() const {
    return first_message(m_records);
}

bool Error::timed_out() const {
    for (const Diagnostic& d : m_records)
        if (d.sqlstate == u"HYT00" || d.sqlstate == u"HYT01")
            return true;
    return false;
}

} // namespace db
