#include "run_fixture.h"

#include "db/db.h"
#include "yearopen/collation.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <stdexcept>

namespace reliability {
namespace {

QString read_text(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return QString::fromUtf8(f.readAll());
}

QString bracketed(QString name) {
    return QLatin1Char('[') + name.replace(QLatin1Char(']'), QStringLiteral("]]")) +
           QLatin1Char(']');
}

QString row_text(const db::RecordSet& rs, const QStringList& masked = {}) {
    QStringList fields;
    for (int i = 0; i < rs.field_count(); ++i) {
        const db::Value& v = rs.field(i);
        if (masked.contains(rs.field_name(i), Qt::CaseInsensitive))
            fields << QStringLiteral("*");
        else
            fields << (db::is_null(v) ? QStringLiteral("NULL") : yearopen::as_text(v));
    }
    return fields.join(QLatin1Char('|'));
}

} // namespace

int closing_year() {
    return QDate::currentDate().year() - 1;
}

QString closing_name(const QString& company) {
    return company + QLatin1Char('#') + QString::number(closing_year());
}

QString opening_name(const QString& company) {
    return company + QLatin1Char('#') + QString::number(closing_year() + 1);
}

void load_company(const test_support::Standin& server, const QString& company,
                  const CompanyData& data) {
    const QString database = closing_name(company);
    server.run_script(QStringLiteral("CREATE DATABASE ") + bracketed(database));
    QString schema = read_text(QStringLiteral(RELIABILITY_SCHEMA_SQL));
    if (data.code_width != 30)
        schema.replace(QStringLiteral("CodArt nvarchar(30)"),
                       QStringLiteral("CodArt nvarchar(%1)").arg(data.code_width));
    server.run_script(schema, database);
    const QString year = QString::number(closing_year());
    QString rows = read_text(QStringLiteral(RELIABILITY_COMPANY_SQL));
    rows.replace(QStringLiteral("$(NEXT_YEAR)"), QString::number(closing_year() + 1))
        .replace(QStringLiteral("$(YEAR)"), year)
        .replace(QStringLiteral("$(COMPANY)"),
                 QString(data.slot_name).replace(QLatin1Char('\''), QStringLiteral("''")));
    server.run_script(rows, database);
    if (!data.extra_sql.isEmpty())
        server.run_script(data.extra_sql, database);
}

QStringList rows(const test_support::Standin& server, const QString& database,
                 const QString& query) {
    db::Connection c;
    c.open(server.odbc_connection_string(database));
    db::RecordSet rs = c.query(query);
    QStringList out;
    for (rs.move_first(); !rs.eof(); rs.move_next())
        out << row_text(rs);
    return out;
}

Snapshot snapshot(const test_support::Standin& server, const QString& database,
                  const QStringList& masked) {
    db::Connection c;
    c.open(server.odbc_connection_string(database));
    Snapshot s;
    for (const QString& table : c.tables()) {
        db::RecordSet rs = c.query(QStringLiteral("SELECT * FROM ") + bracketed(table));
        QStringList lines;
        for (rs.move_first(); !rs.eof(); rs.move_next())
            lines << row_text(rs, masked);
        std::sort(lines.begin(), lines.end());
        s.insert(table.toUpper(), lines);
    }
    return s;
}

QStringList databases(const test_support::Standin& server) {
    QStringList names =
        rows(server, QStringLiteral("master"), QStringLiteral("SELECT name FROM sys.databases"));
    std::sort(names.begin(), names.end());
    return names;
}

Settings::Settings(const QString& password, const QString& user, const QByteArray& run_lines) {
    QFile f(path());
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the settings file");
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Quoted: INI would split a value at its commas.
    QString quoted = password;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""));
    f.write("[connection]\npassword=\"" + quoted.toUtf8() +
            "\"\nuser=" + user.toUtf8() + "\ndriver=" + test_support::Standin::driver().toUtf8() +
            "\n[run]\nclosing_year=" + QByteArray::number(closing_year()) + "\n" + run_lines);
}

std::vector<StepFault> step_faults(const QString& company) {
    return {
        {"a clean run", {}, true},
        // Only the sessions on the new year count, so the drop lands in the steps however
        // many requests the backup and the restore take.
        {"a connection dropped in the steps",
         {QStringLiteral("--fail-after-requests"), QStringLiteral("3"),
          QStringLiteral("--fault-database"), opening_name(company)},
         false},
        {"the server ending in the steps",
         {QStringLiteral("--crash-after-requests"), QStringLiteral("30")},
         false},
    };
}

RunResult run_batch(const test_support::Standin& server, const RunOptions& options) {
    QTemporaryDir fresh;
    QStringList arguments = {QStringLiteral("--batch")};
    if (options.list)
        arguments << QStringLiteral("--list");
    else
        arguments << QStringLiteral("--company") << options.company << QStringLiteral("--yes");
    arguments << QStringList{QStringLiteral("--config"),
                             options.settings,
                             QStringLiteral("--server"),
                             server.address(),
                             QStringLiteral("--port"),
                             QString::number(server.port()),
                             QStringLiteral("--temp"),
                             options.temp_folder};
    if (options.list)
        arguments.removeLast(), arguments.removeLast(); // --list takes no folder
    if (options.log)
        arguments << QStringLiteral("--log");
    arguments << options.more;
    QProcess process;
    process.setWorkingDirectory(options.working_dir.isEmpty() ? fresh.path() : options.working_dir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("RIAPERTURA_CONFIG"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(RIAPERTURA_PROGRAM), arguments);
    RunResult result;
    if (!process.waitForStarted())
        return result;
    if (!options.kill_at.isEmpty()) {
        QElapsedTimer waited;
        waited.start();
        QByteArray seen;
        while (!seen.contains(options.kill_at.toUtf8()) &&
               process.state() == QProcess::Running && waited.elapsed() < options.wait_limit_ms) {
            process.waitForReadyRead(100);
            seen += process.readAllStandardOutput();
        }
        process.kill();
        process.waitForFinished(5000);
        result.finished = seen.contains(options.kill_at.toUtf8()); // killed where asked
        result.exit_code = -1;
        result.out = QString::fromUtf8(seen + process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }
    result.finished = process.waitForFinished(options.wait_limit_ms);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    result.exit_code = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace reliability
