#include "small_company.h"

#include <QFile>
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

} // namespace

QString closing_name(const QString& company) {
    return company + QLatin1Char('#') + QString::number(test_support::closing_year_today());
}

QString opening_name(const QString& company) {
    return company + QLatin1Char('#') + QString::number(test_support::closing_year_today() + 1);
}

void load_company(const test_support::Standin& server, const QString& company,
                  const CompanyData& data) {
    const QString database = closing_name(company);
    server.run_script(QStringLiteral("CREATE DATABASE ") + bracketed(database) +
                      (data.files.isEmpty() ? QString() : QLatin1Char(' ') + data.files));
    QString schema = read_text(QStringLiteral(RELIABILITY_SCHEMA_SQL));
    if (data.code_width != 30)
        schema.replace(QStringLiteral("CodArt nvarchar(30)"),
                       QStringLiteral("CodArt nvarchar(%1)").arg(data.code_width));
    server.run_script(schema, database);
    const QString rows =
        test_support::script_for_year(QStringLiteral(RELIABILITY_COMPANY_SQL),
                                      test_support::closing_year_today())
            .replace(QStringLiteral("$(COMPANY)"),
                     QString(data.slot_name).replace(QLatin1Char('\''), QStringLiteral("''")));
    server.run_script(rows, database);
    if (!data.extra_sql.isEmpty())
        server.run_script(data.extra_sql, database);
}

QStringList databases(const test_support::Standin& server) {
    QStringList names = test_support::query_rows(server, QStringLiteral("master"),
                                                 QStringLiteral("SELECT name FROM sys.databases"));
    std::sort(names.begin(), names.end());
    return names;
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
        // The preparation, the backup and the restore take about thirty requests: 45 leaves
        // room for a few more before the steps.
        {"the server ending in the steps",
         {QStringLiteral("--crash-after-requests"), QStringLiteral("45")},
         false},
    };
}

} // namespace reliability
