// A sqlexpress-standin started for a test: its own process on a free port, a fresh data
// folder and a generated sa password. Stopped with SIGTERM when the object goes.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

namespace test_support {

class StandinError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How a stand-in is started, beyond the defaults.
struct StandinOptions {
    QString password;            // empty: a generated one
    QStringList extra_arguments; // e.g. --fail-after-requests N
    QString seed_data_dir;       // copied into the fresh data folder before the start
    QStringList logins = {};     // lines of a --logins file: "name:password:role,role"
};

class Standin {
public:
    // Starts the server and waits until it says it is listening. Throws StandinError.
    Standin();
    // The same, with this sa password instead of a generated one.
    explicit Standin(const QString& password);
    explicit Standin(const StandinOptions& options);
    ~Standin();
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

    // True when this build has the stand-in executable.
    static bool available();
    static QString executable();

    QString address() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString password() const { return m_password; }
    QString data_dir() const;
    QString stats_file() const;
    // The ODBC driver the tests use (FreeTDS, as registered by scripts/setup).
    static QString driver();
    // A DSN-less ODBC connection string for `database` as sa.
    QString odbc_connection_string(const QString& database = QStringLiteral("master")) const;
    // The same for another login.
    QString odbc_connection_string(const QString& database, const QString& user,
                                   const QString& password) const;

    // Runs T-SQL through db::Connection on `database`, batch by batch: a line holding only
    // GO ends a batch. Throws db::Error.
    void run_script(const QString& tsql, const QString& database = QStringLiteral("master")) const;
    void run_script_file(const QString& path,
                         const QString& database = QStringLiteral("master")) const;

    // SIGTERM, then waits for the process to end (its stats file is written then).
    void stop();
    bool running() const;
    // Stops the server if it still runs (or has ended by itself) and starts it again on
    // the same data folder, with these extra arguments. Throws StandinError.
    void restart(const QStringList& extra_arguments = {});
    // What the server wrote to its standard output and error so far.
    QString output() const;

private:
    void start(const QStringList& extra_arguments);

    QTemporaryDir m_root;
    std::unique_ptr<QProcess> m_process;
    QString m_password;
    int m_port = 0;
};

} // namespace test_support
