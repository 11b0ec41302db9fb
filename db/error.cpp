#include "db/db.h"

namespace db {

namespace {

constexpr std::int32_t kNativeInvalidObject = 208;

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

Error::Error(std::vector<Diagnostic> records, Stage stage)
    : std::runtime_error(first_message(records).toStdString()), m_records(std::move(records)),
      m_stage(stage) {}

QString Error::description() const {
    return first_message(m_records);
}

bool Error::timed_out() const {
    return has_sqlstate(u"HYT00") || has_sqlstate(u"HYT01");
}

bool Error::has_sqlstate(QStringView sqlstate) const {
    for (const Diagnostic& d : m_records)
        if (d.sqlstate == sqlstate)
            return true;
    return false;
}

bool Error::table_missing() const {
    for (const Diagnostic& d : m_records)
        if (d.native == kNativeInvalidObject || d.sqlstate == u"42S02")
            return true;
    return false;
}

bool Error::connection_failed() const {
    if (m_stage != Stage::Command)
        return true;
    for (const Diagnostic& d : m_records)
        // A link that broke under a statement.
        if (d.sqlstate.startsWith(u"08") && d.sqlstate != u"08002" && d.sqlstate != u"08003")
            return true;
    return false;
}

} // namespace db
