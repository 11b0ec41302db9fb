// Owning wrappers of the ODBC handles and the one place that turns a return code into
// db::Error. Internal to db/.
#pragma once

#include "db/db.h"
#include "db/statement_calls.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <QString>
#include <sql.h>
#include <sqlext.h>
#include <utility>

namespace db::detail {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the W API must use UTF-16 code units");

inline const SQLWCHAR* wide(const QString& text) {
    return reinterpret_cast<const SQLWCHAR*>(text.utf16());
}
inline SQLWCHAR* wide_mutable(QString& text) {
    return reinterpret_cast<SQLWCHAR*>(text.data());
}
// Code units copied as they are: a conversion would drop a leading byte-order mark and
// replace a surrogate half that a chunk boundary split off.
inline QString from_wide(const SQLWCHAR* text, qsizetype length) {
    return QString(reinterpret_cast<const QChar*>(text), length);
}

// Every diagnostic record of a handle, SQLGetDiagRecW until SQL_NO_DATA, with the driver's
// bracketed prefixes stripped from the messages.
std::vector<Diagnostic> diagnostics(SQLSMALLINT handle_type, SQLHANDLE handle);
// A record as the driver gave it, as the program reads it (prefixes stripped).
Diagnostic parsed(const RawDiagnostic& record);

// "[FreeTDS][SQL Server]Invalid object name 'x'." -> "Invalid object name 'x'."
QString strip_prefixes(const QString& message);

// The text with every occurrence of secret that stands on its own (not inside a longer
// word) shown as "********"; scrub does it to every record's message.
QString scrubbed(const QString& text, const QString& secret);
void scrub(std::vector<Diagnostic>& records, const QString& secret);

// Throws db::Error with the handle's records when `rc` is a failure. Warnings
// (SQL_SUCCESS_WITH_INFO) are returned in `warnings` when it is given.
void check(SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle,
           std::vector<Diagnostic>* warnings = nullptr,
           Error::Stage stage = Error::Stage::Command);
// The same for a call made earlier (on a worker thread), with the records read after it.
void check(const CallOutcome& call, std::vector<Diagnostic>* warnings);

// An error raised by this layer itself, not by the driver, with the SQLSTATE ODBC gives it.
[[noreturn]] void fail(const QString& sqlstate, const QString& message,
                       Error::Stage stage = Error::Stage::Command);

template <SQLSMALLINT Type> class Handle {
public:
    Handle() = default;
    explicit Handle(SQLHANDLE handle) : m_handle(handle) {}
    Handle(Handle&& other) noexcept : m_handle(std::exchange(other.m_handle, SQLHANDLE{})) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, SQLHANDLE{});
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    SQLHANDLE get() const noexcept { return m_handle; }
    explicit operator bool() const noexcept { return m_handle != SQL_NULL_HANDLE; }
    void reset() noexcept {
        if (m_handle != SQL_NULL_HANDLE)
            SQLFreeHandle(Type, m_handle); // nothing useful can be done with a failure here
        m_handle = SQL_NULL_HANDLE;
    }

private:
    SQLHANDLE m_handle = SQL_NULL_HANDLE;
};

// The environment, set to ODBC 3 behaviour.
class Environment : public Handle<SQL_HANDLE_ENV> {
public:
    Environment();
};

class ConnectionHandle : public Handle<SQL_HANDLE_DBC> {
public:
    ConnectionHandle() = default;
    explicit ConnectionHandle(const Environment& env);
};

class StatementHandle : public Handle<SQL_HANDLE_STMT> {
public:
    StatementHandle() = default;
    explicit StatementHandle(const ConnectionHandle& dbc);
};

} // namespace db::detail
