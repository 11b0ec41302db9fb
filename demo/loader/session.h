// One ODBC connection to a SQL Server, just enough to load scripts and read counts back.
#pragma once

#include "script.h"

#include <memory>
#include <optional>
#include <string>

namespace demo {

struct ServerAddress {
    std::string host = "127.0.0.1";
    int port = 1433;
    std::string driver = "FreeTDS"; // ODBC driver name or path
};

class Session {
public:
    // Logs in as sa on master. Throws LoadError with the server's message; the message never
    // holds the password.
    Session(const ServerAddress& server, const std::string& password);
    Session(Session&&) noexcept;
    Session& operator=(Session&&) noexcept;
    ~Session();

    // Runs one batch and drains every result of it. A batch that fails throws LoadError
    // with the server's messages (number, SQLSTATE and text of each record).
    void execute(const std::string& sql);
    // The first column of the first row as text; nullopt for no row or a Null.
    std::optional<std::string> scalar(const std::string& sql);

private:
    struct Handles;
    std::unique_ptr<Handles> m_handles;
};

// Builds the database of one list entry: database.sql, schema.sql, then its data script,
// all read from `scripts`, through `session`. A failure names the file and line.
void load_database(Session& session, const std::filesystem::path& scripts,
                   const DemoDatabase& database);

} // namespace demo
