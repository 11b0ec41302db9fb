#include "batch_harness.h"

#include "db/db.h"
#include "server/sql_quote.h"
#include "yearopen/collation.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <stdexcept>

namespace test_support {
namespace {

QString text_of(const db::Value& v) {
    return db::is_null(v) ? QStringLiteral("NULL") : yearopen::as_text(v);
}

db::Connection open(const Standin& server, const QString& database) {
    db::Connection c;
    c.open(server.odbc_connection_string(database));
    return c;
}

} // namespace

int closing_year_today() {
    return QDate::currentDate().year() - 1;
}

SettingsFile::SettingsFile(const QString& password, int closing_year, const QString& user,
                           const QByteArray& run_lines) {
    if (!m_dir.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    QFile f(path());
    if (!f.open(QIODevice::WriteOnly) ||
        !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw std::runtime_error("cannot write the settings file");
    QString quoted = password;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""));
    f.write("[connection]\npassword=\"" + quoted.toUtf8() + "\"\nuser=" + user.toUtf8() +
            "\ndriver=" + Standin::driver().toUtf8() +
            "\n[run]\nclosing_year=" + QByteArray::number(closing_year) + "\n" + run_lines);
}

QStringList server_arguments(const Standin& server) {
    return {QStringLiteral("--server"), server.address(), QStringLiteral("--port"),
            QString::number(server.port())};
}

ProgramRun run_batch(const Standin& server, const BatchOptions& options) {
    QStringList arguments = {QStringLiteral("--batch")};
    if (options.list)
        arguments << QStringLiteral("--list");
    else
        arguments << QStringLiteral("--company") << options.company << QStringLiteral("--yes");
    arguments << QStringLiteral("--config") << options.settings << server_arguments(server);
    if (!options.list) // --list takes no folder
        arguments << QStringLiteral("--temp") << options.temp_folder;
    if (options.log)
        arguments << QStringLiteral("--log");
    arguments << options.more;
    try {
        return run_program(QStringLiteral(RIAPERTURA_PROGRAM), arguments,
                           {.working_dir = options.working_dir,
                            .kill_at = options.kill_at,
                            .wait_limit_ms = options.wait_limit_ms});
    } catch (const std::runtime_error&) {
        return {}; // did not start: not finished
    }
}

BatchProgram::BatchProgram(const Standin& server, int closing_year)
    : m_server(server), m_closing_year(closing_year), m_settings(server.password(), closing_year) {
    if (!m_dir.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    QDir(m_dir.path()).mkpath(QStringLiteral("work/dati/tmp"));
    QDir(m_dir.path()).mkpath(QStringLiteral("temp"));
}

QString BatchProgram::temp_folder() const {
    return m_dir.filePath(QStringLiteral("temp")) + QLatin1Char('/');
}

QString BatchProgram::log_file() const {
    return m_dir.filePath(
        QStringLiteral("work/dati/tmp/log_Riapertura_%1.txt").arg(m_closing_year + 1));
}

QString BatchProgram::work_folder() const {
    return m_dir.filePath(QStringLiteral("work"));
}

BatchResult BatchProgram::run(const QString& company, const QStringList& more) const {
    const ProgramRun run = run_batch(m_server, {.company = company,
                                                .temp_folder = temp_folder(),
                                                .settings = m_settings.path(),
                                                .working_dir = work_folder(),
                                                .log = true,
                                                .more = more,
                                                .wait_limit_ms = -1});
    return {run.exit_code, run.out_lines(), run.err};
}

QStringList access_state(const Standin& server, const QString& database) {
    return query_rows(server, QStringLiteral("master"),
                      QStringLiteral("SELECT user_access_desc, is_read_only FROM sys.databases "
                                     "WHERE name = N'%1'")
                          .arg(QString(database).replace(QLatin1Char('\''), QStringLiteral("''"))));
}

QStringList ProgramRun::out_lines() const {
    QString text = out;
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

ProgramRun run_program(const QString& program, const QStringList& arguments,
                       const ProgramOptions& options) {
    QTemporaryDir fresh;
    QProcess process;
    process.setWorkingDirectory(options.working_dir.isEmpty() ? fresh.path()
                                                              : options.working_dir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("RIAPERTURA_CONFIG"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProgramRun result;
    if (!process.waitForStarted())
        throw std::runtime_error("cannot run " + program.toStdString());
    if (!options.kill_at.isEmpty()) {
        const QByteArray mark = options.kill_at.toUtf8();
        QElapsedTimer waited;
        waited.start();
        QByteArray seen;
        while (!seen.contains(mark) && process.state() == QProcess::Running &&
               (options.wait_limit_ms < 0 || waited.elapsed() < options.wait_limit_ms)) {
            process.waitForReadyRead(100);
            seen += process.readAllStandardOutput();
        }
        process.kill();
        process.waitForFinished(5000);
        result.finished = seen.contains(mark); // killed where asked
        result.out = QString::fromUtf8(seen + process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }
    result.finished = process.waitForFinished(options.wait_limit_ms);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QStringList query_rows(const Standin& server, const QString& database, const QString& sql) {
    db::Connection c = open(server, database);
    db::RecordSet rs = c.query(sql);
    QStringList out;
    for (rs.move_first(); !rs.eof(); rs.move_next()) {
        QStringList fields;
        for (int i = 0; i < rs.field_count(); ++i)
            fields << text_of(rs.field(i));
        out << fields.join(QLatin1Char('|'));
    }
    return out;
}

Snapshot snapshot(const Standin& server, const QString& database, const QStringList& masked) {
    db::Connection c = open(server, database);
    Snapshot s;
    for (const QString& table : c.tables()) {
        db::RecordSet rs =
            c.query(QStringLiteral("SELECT * FROM ") + server::sql::identifier(table));
        QStringList rows;
        for (rs.move_first(); !rs.eof(); rs.move_next()) {
            QStringList fields;
            for (int i = 0; i < rs.field_count(); ++i)
                fields << rs.field_name(i) + QLatin1Char('=') +
                              (masked.contains(rs.field_name(i), Qt::CaseInsensitive)
                                   ? QStringLiteral("*")
                                   : text_of(rs.field(i)));
            rows << fields.join(QLatin1Char('|'));
        }
        std::sort(rows.begin(), rows.end());
        s.insert(table.toUpper(), rows);
    }
    return s;
}

QString script_for_year(const QString& path, int year) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return QString::fromUtf8(f.readAll())
        .replace(QStringLiteral("$(PREV_YEAR)"), QString::number(year - 1))
        .replace(QStringLiteral("$(NEXT_YEAR)"), QString::number(year + 1))
        .replace(QStringLiteral("$(YEAR)"), QString::number(year));
}

} // namespace test_support
