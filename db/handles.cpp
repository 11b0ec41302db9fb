#include "db/handles.h"

#include <QRegularExpression>

namespace db::detail {

QString strip_prefixes(const QString& message) {
    // Driver managers and drivers put their names in front: "[unixODBC][FreeTDS][SQL Server]".
    static const QRegularExpression prefixes(QStringLiteral("^\\s*(\\[[^\\]]*\\]\\s*)+"));
    QString text = message;
    text.remove(prefixes);
    return text;
}

std::vector<Diagnostic> diagnostics(SQLSMALLINT handle_type, SQLHANDLE handle) {
    std::vector<Diagnostic> records;
    if (handle == SQL_NULL_HANDLE)
        return records;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRecW(handle_type, handle, i, state, &native, nullptr, 0, &length);
        if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc))
            break;
        QString message(length + 1, QChar(u'\0'));
        rc = SQLGetDiagRecW(handle_type, handle, i, state, &native, wide_mutable(message),
                            static_cast<SQLSMALLINT>(message.size()), &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        message.truncate(std::min<qsizetype>(length, message.size() - 1));
        // The row of a parameter array the record belongs to. Some drivers write it as a
        // 32-bit number: read into a zeroed buffer, anything outside the array is "unknown".
        SQLLEN row = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagFieldW(handle_type, handle, i, SQL_DIAG_ROW_NUMBER, &row, 0,
                                            nullptr)))
            row = 0;
        records.push_back(Diagnostic{from_wide(state, 5), static_cast<std::int32_t>(native),
                                     strip_prefixes(message),
                                     static_cast<std::int64_t>(static_cast<std::uint32_t>(row))});
    }
    return records;
}

QString scrubbed(const QString& text, const QString& secret) {
    // Only where the secret stands on its own: hiding the "ab" of "Unable" would show the
    // reader the password instead of hiding it.
    const auto word = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    QString out;
    qsizetype from = 0;
    for (qsizetype at = 0; (at = text.indexOf(secret, at)) >= 0;) {
        const qsizetype end = at + secret.size();
        const bool glued_before = at > 0 && word(text[at - 1]) && word(secret.front());
        const bool glued_after = end < text.size() && word(text[end]) && word(secret.back());
        if (glued_before || glued_after) {
            ++at;
            continue;
        }
        out += QStringView(text).mid(from, at - from);
        out += QStringLiteral("********");
        from = at = end;
    }
    out += QStringView(text).mid(from);
    return out;
}

void scrub(std::vector<Diagnostic>& records, const QString& secret) {
    if (secret.isEmpty())
        return;
    for (Diagnostic& d : records)
        d.message = scrubbed(d.message, secret);
}

void check(SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle,
           std::vector<Diagnostic>* warnings, Error::Stage stage) {
    if (rc == SQL_SUCCESS || rc == SQL_NO_DATA)
        return;
    if (rc == SQL_SUCCESS_WITH_INFO) {
        if (warnings) {
            std::vector<Diagnostic> more = diagnostics(handle_type, handle);
            warnings->insert(warnings->end(), more.begin(), more.end());
        }
        return;
    }
    std::vector<Diagnostic> records = diagnostics(handle_type, handle);
    if (records.empty()) {
        records.push_back(
            Diagnostic{QStringLiteral("HY000"), 0,
                       rc == SQL_INVALID_HANDLE
                           ? QStringLiteral("Invalid ODBC handle.")
                           : QStringLiteral("The ODBC driver reported a failure without a "
                                            "message (return code %1).")
                                 .arg(rc)});
    }
    throw Error(std::move(records), stage);
}

void fail(const QString& sqlstate, const QString& message, Error::Stage stage) {
    throw Error({Diagnostic{sqlstate, 0, message}}, stage);
}

Environment::Environment() {
    SQLHANDLE env = SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        fail(QStringLiteral("HY000"), QStringLiteral("The ODBC driver manager cannot be started."),
             Error::Stage::Login);
    static_cast<Handle&>(*this) = Handle(env);
    check(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
          SQL_HANDLE_ENV, env, nullptr, Error::Stage::Login);
}

ConnectionHandle::ConnectionHandle(const Environment& env) {
    SQLHANDLE dbc = SQL_NULL_HANDLE;
    check(SQLAllocHandle(SQL_HANDLE_DBC, env.get(), &dbc), SQL_HANDLE_ENV, env.get(), nullptr,
          Error::Stage::Login);
    static_cast<Handle&>(*this) = Handle(dbc);
}

StatementHandle::StatementHandle(const ConnectionHandle& dbc) {
    SQLHANDLE stmt = SQL_NULL_HANDLE;
    check(SQLAllocHandle(SQL_HANDLE_STMT, dbc.get(), &stmt), SQL_HANDLE_DBC, dbc.get());
    static_cast<Handle&>(*this) = Handle(stmt);
}

} // namespace db::detail
