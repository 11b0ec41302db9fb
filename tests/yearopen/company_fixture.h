// A stand-in shared by a suite, a company database of the product's schema per test, and a
// scripted host pointed at it.
#pragma once

#include <optional>

#include "qt_print.h"
#include "scripted_host.h"
#include "tests/support/standin.h"
#include "yearopen/context.h"

#include <gtest/gtest.h>
#include <memory>

class CompanySuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // For a suite whose stand-in is started otherwise (from its own SetUpTestSuite).
    static void start_standin(const test_support::StandinOptions& options);
    void SetUp() override;

    // Creates a database with the company tables (and nothing in them) and returns its name.
    QString create_company(const QString& name);
    // A company database made as most are: `from` backed up and restored as `name`, its
    // files named after `name`, so that it keeps the logical file names of `from`.
    QString restore_company(const QString& from, const QString& name);
    // Runs T-SQL (batches separated by GO lines) on a database.
    void sql(const QString& database, const QString& tsql);
    // The rows of a query, each as its fields' texts joined by "|" (Null as "NULL").
    QStringList rows(const QString& database, const QString& query);
    // An open connection on a database, as the program opens it.
    db::Connection connect(const QString& database);

    static test_support::Standin& standin() { return *s_standin; }

    // The steps as the run calls them: each on connections of its own to these databases.
    yearopen::StepResult initialise_archives(const QString& new_year);
    yearopen::StepResult write_opening_stock(const QString& closing_year, const QString& new_year);
    yearopen::StepResult copy_accounting_movements(const QString& closing_year,
                                                   const QString& new_year);

    testing_host::ScriptedHost host;
    yearopen::Context context{host, {}, 2023};

private:
    static std::unique_ptr<test_support::Standin> s_standin;
};

// The texts of the boxes shown, in order.
QStringList box_texts(const testing_host::ScriptedHost& host);

// T-SQL that puts in CONTATORI's place a table with its key and every counter but `missing`,
// holding one row with every counter at `value`, or no row without one.
QString counters_without(const QString& missing, std::optional<int> value);

inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << "\n  " << list.join(QStringLiteral("\n  ")).toStdString();
}
