#include "company_fixture.h"

#include "tests/support/batch_harness.h"

#include "yearopen/accounting.h"
#include "yearopen/archive.h"
#include "yearopen/opening_stock.h"

#include <QFile>

std::unique_ptr<test_support::Standin> CompanySuite::s_standin;

void CompanySuite::SetUpTestSuite() {
    if (!s_standin)
        s_standin = std::make_unique<test_support::Standin>();
}

void CompanySuite::start_standin(const test_support::StandinOptions& options) {
    s_standin = std::make_unique<test_support::Standin>(options);
}

void CompanySuite::TearDownTestSuite() {
    s_standin.reset();
}

void CompanySuite::SetUp() {
    host.address_text = standin().address();
    host.port_text = QString::number(standin().port());
    context.connection.password = standin().password();
    context.connection.driver = test_support::Standin::driver();
    context.closing_year = 2023;
}

QString CompanySuite::create_company(const QString& name) {
    QFile schema(QStringLiteral(RIAPERTURA_SCHEMA_SQL));
    if (!schema.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the company schema");
    standin().run_script(QStringLiteral("CREATE DATABASE [%1]")
                             .arg(QString(name).replace(QLatin1Char(']'), QStringLiteral("]]"))));
    standin().run_script(QString::fromUtf8(schema.readAll()), name);
    return name;
}

QString CompanySuite::restore_company(const QString& from, const QString& name) {
    const auto identifier = [](QString n) {
        return QLatin1Char('[') + n.replace(QLatin1Char(']'), QStringLiteral("]]")) +
               QLatin1Char(']');
    };
    const auto literal = [](QString t) {
        return QStringLiteral("N'") + t.replace(QLatin1Char('\''), QStringLiteral("''")) +
               QLatin1Char('\'');
    };
    QString data, log, folder;
    for (const QString& row :
         rows(from,
              QStringLiteral("SELECT type_desc, name, physical_name FROM sys.database_files"))) {
        const QStringList f = row.split(QLatin1Char('|'));
        (f[0] == QLatin1String("LOG") ? log : data) = f[1];
        if (f[0] != QLatin1String("LOG"))
            folder = f[2].left(
                std::max(f[2].lastIndexOf(QLatin1Char('\\')), f[2].lastIndexOf(QLatin1Char('/'))) +
                1);
    }
    const QString file = folder + QStringLiteral("fixture-restore.bak");
    standin().run_script(QStringLiteral("BACKUP DATABASE %1 TO DISK = %2 WITH INIT")
                             .arg(identifier(from), literal(file)));
    standin().run_script(QStringLiteral("RESTORE DATABASE %1 FROM DISK = %2 WITH FILE = 1, "
                                        "MOVE %3 TO %4, MOVE %5 TO %6")
                             .arg(identifier(name), literal(file), literal(data),
                                  literal(folder + name + QStringLiteral(".mdf")), literal(log),
                                  literal(folder + name + QStringLiteral("_log.ldf"))));
    return name;
}

void CompanySuite::sql(const QString& database, const QString& tsql) {
    standin().run_script(tsql, database);
}

db::Connection CompanySuite::connect(const QString& database) {
    db::Connection c;
    context.open(c, database);
    return c;
}

QStringList CompanySuite::rows(const QString& database, const QString& query) {
    return test_support::query_rows(standin(), database, query);
}

yearopen::StepResult CompanySuite::initialise_archives(const QString& new_year) {
    yearopen::YearConnection opening(context, new_year);
    return yearopen::initialise_archives(context, opening);
}

yearopen::StepResult CompanySuite::write_opening_stock(const QString& closing_year,
                                                       const QString& new_year) {
    yearopen::YearConnection closing(context, closing_year), opening(context, new_year);
    return yearopen::write_opening_stock(context, closing, opening);
}

yearopen::StepResult CompanySuite::copy_accounting_movements(const QString& closing_year,
                                                             const QString& new_year) {
    yearopen::YearConnection closing(context, closing_year), opening(context, new_year);
    return yearopen::copy_accounting_movements(context, closing, opening);
}

QStringList box_texts(const testing_host::ScriptedHost& host) {
    QStringList texts;
    for (const testing_host::Box& b : host.boxes)
        texts << b.text;
    return texts;
}

QString counters_without(const QString& missing, std::optional<int> value) {
    QStringList columns, names, values;
    for (const QString& name : yearopen::reset_counter_names()) {
        if (name == missing)
            continue;
        columns << name + QStringLiteral(" int NOT NULL DEFAULT 0");
        names << name;
        values << QString::number(value.value_or(0));
    }
    QString tsql = QStringLiteral("DROP TABLE CONTATORI\nGO\nCREATE TABLE CONTATORI (ID_Contatori "
                                  "int IDENTITY(1,1) NOT NULL PRIMARY KEY, ") +
                   columns.join(QStringLiteral(", ")) + QStringLiteral(")\n");
    if (value)
        tsql += QStringLiteral("GO\nINSERT INTO CONTATORI (") + names.join(QStringLiteral(", ")) +
                QStringLiteral(") VALUES (") + values.join(QStringLiteral(", ")) +
                QStringLiteral(")\n");
    return tsql;
}
