// Until the ODBC data layer is built, the product links this: every connection is refused,
// so the window and the batch front end can be built and tried without a server.
#include "db/db.h"
#include "server/connection.h"

#include <QStringList>

namespace db {

Error::Error(std::int32_t number, std::vector<Diagnostic> records)
    : std::runtime_error("database error"), m_number(number), m_records(std::move(records)) {}

QString Error::description() const {
    QStringList messages;
    for (const auto& record : m_records)
        messages << record.message;
    return messages.join(QLatin1Char('\n'));
}

struct RecordSet::Impl {};
RecordSet::RecordSet(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
RecordSet::RecordSet(RecordSet&&) noexcept = default;
RecordSet& RecordSet::operator=(RecordSet&&) noexcept = default;
RecordSet::~RecordSet() = default;
std::int64_t RecordSet::row_count() const {
    return 0;
}
bool RecordSet::eof() const {
    return true;
}
void RecordSet::move_first() {}
void RecordSet::move_next() {}
const Value& RecordSet::field(const QString&) const {
    throw Error(kCommandFailed, {{QStringLiteral("HY000"), 0, QStringLiteral("no current row")}});
}
const Value& RecordSet::field(int) const {
    return field(QString());
}
int RecordSet::field_count() const {
    return 0;
}
QString RecordSet::field_name(int) const {
    return {};
}

struct Connection::Impl {};
Connection::Connection() = default;
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

namespace {
[[noreturn]] void refuse() {
    throw Error(kConnectionFailed,
                {{QStringLiteral("08001"), 0,
                  QStringLiteral("This build has no data access layer to connect with.")}});
}
} // namespace

void Connection::open(const QString&, int) {
    refuse();
}
void Connection::close() {}
bool Connection::is_open() const {
    return false;
}
void Connection::begin() {
    refuse();
}
void Connection::commit() {
    refuse();
}
void Connection::rollback() {
    refuse();
}
bool Connection::in_transaction() const {
    return false;
}
void Connection::set_command_timeout(int) {}
std::int64_t Connection::execute(const QString&, const std::vector<Value>&) {
    refuse();
}
RecordSet Connection::query(const QString&, const std::vector<Value>&) {
    refuse();
}
std::vector<QString> Connection::tables() {
    refuse();
}

} // namespace db

namespace server {

QString connection_string(const ConnectionSettings&, const QString&) {
    return {};
}
QString odbc_connection_string(const QString&, const QString&) {
    return {};
}
void open_connection(db::Connection& connection, const ConnectionSettings&, const QString&) {
    connection.open(QString());
}

} // namespace server
