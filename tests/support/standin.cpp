#include "tests/support/standin.h"

#include "db/db.h"
#include "db/odbc_string.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

namespace test_support {

namespace {

// A guard against a stand-in that never comes up, not a measure of anything.
constexpr int kStartLimitMs = 30000;

QString generated_password() {
    static const QString alphabet =
        QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
    QString pwd = QStringLiteral("Sa_");
    for (int i = 0; i < 20; ++i)
        pwd += alphabet[QRandomGenerator::system()->bounded(alphabet.size())];
    return pwd;
}

QStringList batches(const QString& tsql) {
    static const QRegularExpression go(QStringLiteral("^\\s*GO\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    QString current;
    for (const QString& line : tsql.split(QLatin1Char('\n'))) {
        if (go.match(line).hasMatch()) {
            if (!current.trimmed().isEmpty())
                out << current;
            current.clear();
        } else {
            current += line + QLatin1Char('\n');
        }
    }
    if (!current.trimmed().isEmpty())
        out << current;
    return out;
}

void copy_folder(const QString& from, const QString& to) {
    if (!QDir().mkpath(to))
        throw StandinError("cannot make " + to.toStdString());
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(entry.filePath()));
        if (entry.isDir() ? !QDir().mkpath(target) : !QFile::copy(entry.filePath(), target))
            throw StandinError("cannot copy " + entry.filePath().toStdString());
    }
}

} // namespace

bool Standin::available() {
    return !executable().isEmpty();
}

QString Standin::executable() {
#ifdef RIAPERTURA_STANDIN_EXE
    return QStringLiteral(RIAPERTURA_STANDIN_EXE);
#else
    return QString();
#endif
}

QString Standin::driver() {
    return QStringLiteral("FreeTDS");
}

Standin::Standin() : Standin(generated_password()) {}

Standin::Standin(const QString& password) : Standin(StandinOptions{password, {}, {}}) {}

Standin::Standin(const StandinOptions& options)
    : m_password(options.password.isEmpty() ? generated_password() : options.password) {
    if (!available())
        throw StandinError("this build has no sqlexpress-standin");
    if (!m_root.isValid())
        throw StandinError("cannot make a temporary folder");
    if (!options.seed_data_dir.isEmpty())
        copy_folder(options.seed_data_dir, data_dir());

    QFile pwd(m_root.filePath(QStringLiteral("sa.pwd")));
    if (!pwd.open(QIODevice::WriteOnly) ||
        !pwd.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw StandinError("cannot write the password file");
    pwd.write(m_password.toUtf8() + '\n');
    pwd.close();
    QStringList arguments = options.extra_arguments;
    if (!options.logins.isEmpty()) {
        QFile logins(m_root.filePath(QStringLiteral("logins.txt")));
        if (!logins.open(QIODevice::WriteOnly))
            throw StandinError("cannot write the logins file");
        logins.write(options.logins.join(QLatin1Char('\n')).toUtf8() + '\n');
        arguments << QStringLiteral("--logins") << logins.fileName();
    }
    start(arguments);
}

namespace {

// The order a stand-in reads rows in where SQL Server promises none, for a whole test run:
// RIAPERTURA_STANDIN_SCAN_ORDER=shuffle (and RIAPERTURA_STANDIN_SEED=N) give every stand-in
// a test starts --scan-order shuffle --seed N, unless the test chooses its own.
QStringList scan_order_arguments(const QStringList& chosen) {
    const QString order = qEnvironmentVariable("RIAPERTURA_STANDIN_SCAN_ORDER");
    if (order.isEmpty() || chosen.contains(QStringLiteral("--scan-order")))
        return {};
    QStringList out{QStringLiteral("--scan-order"), order};
    const QString seed = qEnvironmentVariable("RIAPERTURA_STANDIN_SEED");
    if (!seed.isEmpty() && !chosen.contains(QStringLiteral("--seed")))
        out << QStringLiteral("--seed") << seed;
    return out;
}

} // namespace

void Standin::start(const QStringList& extra_arguments) {
    const QString log = m_root.filePath(QStringLiteral("standin.log"));
    m_process = std::make_unique<QProcess>();
    // Output goes to a file, never to a pipe nobody reads that would block the server.
    m_process->setStandardOutputFile(log, QIODevice::Append);
    m_process->setStandardErrorFile(log, QIODevice::Append);
    const qint64 seen = QFileInfo(log).size(); // a restart appends: look past the old lines
    m_process->start(executable(),
                     QStringList{QStringLiteral("--data"), data_dir(), QStringLiteral("--listen"),
                                 QStringLiteral("127.0.0.1:0"),
                                 QStringLiteral("--sa-password-file"),
                                 m_root.filePath(QStringLiteral("sa.pwd")),
                                 QStringLiteral("--stats"), stats_file()} +
                         scan_order_arguments(extra_arguments) + extra_arguments);
    if (!m_process->waitForStarted())
        throw StandinError("cannot start " + executable().toStdString());

    static const QRegularExpression listening(QStringLiteral("listening on ([0-9.]+):([0-9]+)"));
    QDeadlineTimer deadline(kStartLimitMs);
    QString output;
    while (!deadline.hasExpired()) {
        QFile f(log);
        if (f.open(QIODevice::ReadOnly)) {
            f.seek(seen);
            output = QString::fromUtf8(f.readAll());
        }
        const QRegularExpressionMatch m = listening.match(output);
        if (m.hasMatch()) {
            m_port = m.captured(2).toInt();
            return;
        }
        if (m_process->state() == QProcess::NotRunning)
            break;
        m_process->waitForFinished(20);
    }
    stop();
    throw StandinError("sqlexpress-standin did not start listening: " + output.toStdString());
}

void Standin::restart(const QStringList& extra_arguments) {
    stop();
    start(extra_arguments);
}

QString Standin::output() const {
    QFile f(m_root.filePath(QStringLiteral("standin.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

Standin::~Standin() {
    stop();
}

QString Standin::data_dir() const {
    return m_root.filePath(QStringLiteral("data"));
}

QString Standin::stats_file() const {
    return m_root.filePath(QStringLiteral("stats.json"));
}

QString Standin::odbc_connection_string(const QString& database) const {
    return odbc_connection_string(database, QStringLiteral("sa"), m_password);
}

QString Standin::odbc_connection_string(const QString& database, const QString& user,
                                        const QString& password) const {
    return QStringList{QStringLiteral("Driver={%1}").arg(driver()),
                       db::odbc_attribute(QStringLiteral("Server"), address()),
                       QStringLiteral("Port=%1").arg(m_port),
                       db::odbc_attribute(QStringLiteral("Database"), database),
                       db::odbc_attribute(QStringLiteral("UID"), user),
                       db::odbc_attribute(QStringLiteral("PWD"), password),
                       QStringLiteral("TDS_Version=7.4"),
                       QStringLiteral("ClientCharset=UTF-8")}
        .join(QLatin1Char(';'));
}

void Standin::run_script(const QString& tsql, const QString& database) const {
    {
        db::Connection connection;
        connection.open(odbc_connection_string(database));
        for (const QString& batch : batches(tsql))
            connection.execute(batch);
    }
    // The server ends a session a moment after its client has left: wait for that, so
    // that the program under test does not find the script's session still there.
    db::Connection master;
    master.open(odbc_connection_string());
    for (int attempt = 0; attempt < 500; ++attempt) {
        db::RecordSet r = master.query(
            QStringLiteral("SELECT COUNT(*) AS n FROM sys.dm_exec_sessions s JOIN sys.databases d "
                           "ON d.database_id = s.database_id WHERE d.name = ? AND s.session_id "
                           "<> @@SPID"),
            {database});
        r.move_first();
        if (std::get<std::int64_t>(r.field(0)) == 0)
            return;
        QThread::msleep(10);
    }
}

void Standin::run_script_file(const QString& path, const QString& database) const {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw StandinError("cannot read " + path.toStdString());
    run_script(QString::fromUtf8(f.readAll()), database);
}

void Standin::stop() {
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    m_process->terminate(); // SIGTERM: the server writes its stats and exits
    if (!m_process->waitForFinished(10000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool Standin::running() const {
    return m_process && m_process->state() != QProcess::NotRunning;
}

} // namespace test_support
