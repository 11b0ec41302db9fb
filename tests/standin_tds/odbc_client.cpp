/*
 * Wraps one ODBC environment, connection and statement, plus the UTF-8 and UTF-16 conversions that
 * the wide ODBC calls need. Text given to connect() and exec() goes through u16() into a
 * zero-terminated SQLWCHAR buffer, and text() and diagnostics() bring answers back through u8().
 * Connecting, executing, fetching and reading text each replace the same stored list of records,
 * so a test must look at last_diag() before its next such call. The statement exists only between
 * a successful connect() and disconnect(), and the other statement calls need it.
 */
#include "odbc_client.h"

#include <algorithm>
#include <sqlucode.h>

namespace standin::testing {

// Expects well-formed UTF-8. The lead byte gives the number of continuation bytes and the mask for
// its own payload bits: for "é" (C3 A9) one byte follows, C3 & 1F = 3, and (3 << 6) | 29 gives E9.
std::u16string u16(const std::string& utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t c = b;
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        if (extra > 0)
            c = b & (0x3F >> extra);
        ++i;
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        // Code points above FFFF need two UTF-16 units: 1D11E less 10000 is D11E, whose upper bits
        // give D834 and lower ten bits DD1E.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string u8(const std::u16string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // The check on i + 1 keeps a high surrogate at the very end from reading past the string.
        // A pair uses up two units, hence the extra step of i.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::vector<Diag> diagnostics(SQLSMALLINT type, SQLHANDLE h) {
    std::vector<Diag> out;
    // ODBC numbers records from 1, and the first call that fails ends the list. A message too long
    // for the buffer still counts as success, so it is kept, cut to 1023 characters.
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR text[1024] = {};
        SQLSMALLINT len = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, h, i, state, &native, text, 1024, &len)))
            break;
        auto str = [](const SQLWCHAR* w) {
            std::u16string s;
            for (; *w; ++w)
                s += static_cast<char16_t>(*w);
            return u8(s);
        };
        out.push_back({str(state), native, str(text)});
    }
    return out;
}

std::string describe(const std::vector<Diag>& d) {
    std::string out;
    for (const auto& r : d)
        out += r.state + " (" + std::to_string(r.native) + ") " + r.text + "\n";
    return out;
}

std::string connection_string(std::uint16_t port, const std::string& user,
                              const std::string& password, const std::string& database) {
    return std::string("Driver=") + kDriver + ";Server=127.0.0.1;Port=" + std::to_string(port) +
           ";UID=" + user + ";PWD=" + password + ";Database=" + database +
           ";TDS_Version=7.4;ClientCharset=UTF-8";
}

Odbc::Odbc() {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    // The version must be set before the connection handle is allocated, or the driver manager
    // refuses to allocate it.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
}

Odbc::~Odbc() {
    // ODBC frees from the inside out: the statement, the link, the connection handle, then the
    // environment.
    disconnect();
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

// The ODBC call has already run as the argument; this collects its records before another call on
// the handle can discard them.
bool Odbc::ok(SQLRETURN rc, SQLSMALLINT type) {
    diag_ = diagnostics(type, type == SQL_HANDLE_STMT ? stmt_ : static_cast<SQLHANDLE>(dbc_));
    return SQL_SUCCEEDED(rc);
}

bool Odbc::connect(const std::string& conn_str) {
    std::u16string cs = u16(conn_str);
    std::vector<SQLWCHAR> w(cs.begin(), cs.end());
    w.push_back(0);
    const SQLRETURN rc = SQLDriverConnectW(dbc_, nullptr, w.data(), SQL_NTS, nullptr, 0, nullptr,
                                           SQL_DRIVER_NOPROMPT);
    // Read before the statement is allocated, since that call on the same connection would replace
    // the records.
    diag_ = diagnostics(SQL_HANDLE_DBC, dbc_);
    if (!SQL_SUCCEEDED(rc))
        return false;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
    return true;
}

void Odbc::disconnect() {
    // A non-null statement doubles as the sign of being connected, so a second call, or one after
    // a failed connect(), does nothing.
    if (stmt_ != SQL_NULL_HSTMT) {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        stmt_ = SQL_NULL_HSTMT;
        SQLDisconnect(dbc_);
    }
}

bool Odbc::exec(const std::string& sql) {
    std::u16string s = u16(sql);
    std::vector<SQLWCHAR> w(s.begin(), s.end());
    w.push_back(0);
    const SQLRETURN rc = SQLExecDirectW(stmt_, w.data(), SQL_NTS);
    // ok() stands first so that the records are refreshed even when the result is SQL_NO_DATA.
    return ok(rc) || rc == SQL_NO_DATA;
}

SQLRETURN Odbc::fetch() {
    const SQLRETURN rc = SQLFetch(stmt_);
    diag_ = diagnostics(SQL_HANDLE_STMT, stmt_);
    return rc;
}

// Reads the value in parts, as SQLGetData continues where the last call stopped. With room for
// 1023 characters, a text of 5000 takes four full parts and a last one of 908. A failed read also
// gives nullopt, and only last_diag() tells it from Null.
std::optional<std::string> Odbc::text(SQLUSMALLINT column) {
    std::u16string s;
    for (;;) {
        SQLWCHAR buf[1024];
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(stmt_, column, SQL_C_WCHAR, buf, sizeof buf, &ind);
        diag_ = diagnostics(SQL_HANDLE_STMT, stmt_);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc) || ind == SQL_NULL_DATA)
            return std::nullopt;
        // A part: the buffer less its terminator; the whole value: what ind says is left.
        const SQLLEN room = static_cast<SQLLEN>(sizeof buf / sizeof(SQLWCHAR)) - 1;
        const SQLLEN got =
            ind == SQL_NO_TOTAL ? room : std::min<SQLLEN>(ind / sizeof(SQLWCHAR), room);
        s.append(buf, buf + got);
        if (rc == SQL_SUCCESS)
            break;
    }
    return u8(s);
}

void Odbc::close_cursor() {
    // SQL_CLOSE drops pending rows but keeps the prepared statement and the bound parameters, so
    // it can be executed again.
    SQLFreeStmt(stmt_, SQL_CLOSE);
}

} // namespace standin::testing
