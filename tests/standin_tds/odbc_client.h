// Just enough ODBC for the protocol tests: the real FreeTDS driver through unixODBC,
// with every diagnostic record kept so a test can check SQLSTATE and native error.
#pragma once

#include <cstdint>
#include <optional>
#include <sql.h>
#include <sqlext.h>
#include <string>
#include <vector>

namespace standin::testing {

inline constexpr const char* kDriver = "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so";

struct Diag {
    std::string state;
    SQLINTEGER native = 0;
    std::string text;
};

std::vector<Diag> diagnostics(SQLSMALLINT type, SQLHANDLE h);
std::string describe(const std::vector<Diag>& d); // for failure messages

std::string connection_string(std::uint16_t port, const std::string& user,
                              const std::string& password, const std::string& database);

std::u16string u16(const std::string& utf8);
std::string u8(const std::u16string& utf16);

class Odbc {
public:
    Odbc();
    ~Odbc();
    Odbc(const Odbc&) = delete;
    Odbc& operator=(const Odbc&) = delete;

    // SQL_SUCCESS or SQL_SUCCESS_WITH_INFO; the records are in last_diag().
    bool connect(const std::string& conn_str);
    void disconnect();
    bool exec(const std::string& sql); // on the connection's one statement; SQL_NO_DATA is fine
    SQLRETURN fetch();
    std::optional<std::string> text(SQLUSMALLINT column); // nullopt for Null
    void close_cursor();

    SQLHDBC dbc() const { return dbc_; }
    SQLHSTMT stmt() const { return stmt_; }
    const std::vector<Diag>& last_diag() const { return diag_; }

    // Runs an ODBC call on the statement; false (and the records kept) unless it succeeds.
    bool ok(SQLRETURN rc, SQLSMALLINT type = SQL_HANDLE_STMT);

private:
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
    std::vector<Diag> diag_;
};

} // namespace standin::testing
