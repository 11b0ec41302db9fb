#include "db/handles.h"


namespace db::detail {

QString strip_prefixes(const QString& message) {
    // Driver managers and drivers put their names in front: "[unixODBC][FreeTDS][SQL Server]",
    // each perhaps with blanks around it. Text without such a name is left as it is.
    const auto blanks_from = [&](qsizetype at) {
        while (at < message.size() && message[at].isSpace())
            ++at;
        return at;
    };
    qsizetype text_from = 0;
    for (qsizetype at = blanks_from(0); at < message.size() && message[at] == u'[';) {
        const qsizetype close = message.indexOf(u']', at + 1);
        if (close < 0)
            break;
        at = text_from = blanks_from(close + 1);
    }
    return message.mid(text_from);
}

Diagnostic parsed(const RawDiagnostic& record) {
    return Diagnostic{from_wide(record.state.data(), 5), static_cast<std::int32_t>(record.native),
                      strip_prefixes(from_wide(record.message.data(),
                                               static_cast<qsizetype>(record.message.size()))),
                      static_cast<std::int64_t>(static_cast<std::uint32_t>(record.row))};
}

std::vector<Diagnostic> diagnostics(SQLSMALLINT handle_type, SQLHANDLE handle) {
    std::vector<Diagnostic> records;
    for (const RawDiagnostic& record : raw_diagnostics(handle_type, handle))
        records.push_back(parsed(record));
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

namespace {

// Throws db::Error for a failed call with the records read after it (see check()).
[[noreturn]] void throw_failure(SQLRETURN rc, std::vector<Diagnostic> records,
                                Error::Stage stage) {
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

} // namespace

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
    throw_failure(rc, diagnostics(handle_type, handle), stage);
}

void check(const CallOutcome& call, std::vector<Diagnostic>* warnings) {
    if (call.rc == SQL_SUCCESS || call.rc == SQL_NO_DATA)
        return;
    std::vector<Diagnostic> records;
    for (const RawDiagnostic& record : call.records)
        records.push_back(parsed(record));
    if (call.rc != SQL_SUCCESS_WITH_INFO)
        throw_failure(call.rc, std::move(records), Error::Stage::Command);
    if (warnings)
        warnings->insert(warnings->end(), records.begin(), records.end());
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
