#include "app/batch.h"
#include "qt_print.h"
#include "run/connetti.h"
#include "scripted_host.h"
#include "server/discovery.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

using server::CompanyYear;

// The server's rows as a list of names; it can fail when it reaches a given row.
class ListedRows final : public server::NameRows {
public:
    explicit ListedRows(QStringList names, int failing_row = -1)
        : m_names(std::move(names)), m_failing_row(failing_row) {}
    void move_first() override { m_row = 0; }
    bool eof() const override { return m_row >= m_names.size(); }
    void move_next() override { ++m_row; }
    QString name() const override {
        if (m_row == m_failing_row)
            throw db::Error(
                {{QStringLiteral("08S01"), 0, QStringLiteral("Communication link failure")}});
        return m_names.at(m_row);
    }

private:
    QStringList m_names;
    int m_failing_row;
    qsizetype m_row = 0;
};

class RecordedLists final : public server::DatabaseLists {
public:
    void clear() override {
        companies.clear();
        years.clear();
        ++clears;
    }
    void add(const CompanyYear& database) override {
        companies << database.company;
        years << database.year;
    }
    void select_first() override { ++first_selections; }
    bool select_year(const QString& year) override { return years.contains(year); }

    QStringList companies, years;
    int clears = 0;
    int first_selections = 0;
};

TEST(SplitDatabaseName, TakesTheFirstTwoPieces) {
    const struct {
        const char* name;
        char separator;
        std::optional<CompanyYear> expected;
    } cases[] = {
        {"ACME#2023", '#', CompanyYear{"ACME", "2023"}},
        {"A#B#C", '#', CompanyYear{"A", "B"}},
        {"#2023", '#', CompanyYear{"", "2023"}},
        {"ACME#", '#', CompanyYear{"ACME", ""}},
        {"Rossi & Figli#2023", '#', CompanyYear{"Rossi & Figli", "2023"}},
        {"ACME-2023", '#', std::nullopt},
        {"ACME-2023", '-', CompanyYear{"ACME", "2023"}},
        {"CASA-DEL-SOLE-2023", '-', CompanyYear{"CASA", "DEL"}},
        {"master", '#', std::nullopt},
        {"", '#', std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(server::split_database_name(QString::fromUtf8(c.name), QLatin1Char(c.separator)),
                  c.expected);
    }
}

TEST(FillDatabaseLists, HashPassThenDashPass) {
    const QStringList system = {"master", "tempdb", "model", "msdb"};
    const struct {
        const char* what;
        QStringList names;
        QStringList companies, years;
        int events; // one per row of each pass walked
    } cases[] = {
        {"several companies and years",
         system + QStringList{"ACME#2022", "ACME#2023", "BETA#2023"},
         {"ACME", "ACME", "BETA"},
         {"2022", "2023", "2023"},
         7},
        {"only a dash name", system + QStringList{"ACME-2023"}, {"ACME"}, {"2023"}, 10},
        {"a hash name hides the dash names",
         system + QStringList{"ACME-2023", "BETA#2024"},
         {"BETA"},
         {"2024"},
         6},
        {"no separator at all", system, {}, {}, 8},
        {"nothing listed", {}, {}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ListedRows rows(c.names);
        testing_host::ScriptedHost host;
        RecordedLists lists;
        server::fill_database_lists(rows, host, lists);
        EXPECT_EQ(lists.companies, c.companies);
        EXPECT_EQ(lists.years, c.years);
        EXPECT_EQ(host.events_processed, c.events);
        EXPECT_EQ(lists.first_selections, c.companies.isEmpty() ? 0 : 1);
        EXPECT_TRUE(host.boxes.empty());
    }
}

TEST(FillDatabaseLists, AFailureKeepsWhatWasAddedBeforeIt) {
    ListedRows rows({"ACME#2022", "ACME#2023", "BETA#2023"}, 2);
    testing_host::ScriptedHost host;
    RecordedLists lists;
    EXPECT_THROW(server::fill_database_lists(rows, host, lists), db::Error);
    EXPECT_EQ(lists.companies, (QStringList{"ACME", "ACME"}));
    EXPECT_EQ(lists.years, (QStringList{"2022", "2023"}));
    EXPECT_EQ(lists.first_selections, 0);
}

TEST(ListDatabases, FailsSilentlyOnAConnectionThatIsNotOpen) {
    db::Connection closed;
    testing_host::ScriptedHost host;
    RecordedLists lists;
    lists.add(CompanyYear{"OLD", "2004"});
    server::list_databases(closed, host, lists);
    EXPECT_EQ(lists.clears, 1);
    EXPECT_TRUE(lists.companies.isEmpty());
    EXPECT_TRUE(host.boxes.empty());
}

TEST(Connetti, AConnectionThatCannotBeOpenedIsReportedUnderErrore) {
    run::Settings settings;
    settings.connection.password = QStringLiteral("hunter2");
    testing_host::ScriptedHost host;
    host.port_text = QStringLiteral("1");
    RecordedLists lists;
    db::Connection shared_connection;
    EXPECT_FALSE(run::connect_and_list(shared_connection, host, lists, settings));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].title, QStringLiteral("Errore"));
    EXPECT_EQ(host.boxes[0].icon, run::Icon::Critical);
    EXPECT_EQ(host.boxes[0].buttons, run::Buttons::Ok);
    EXPECT_FALSE(host.boxes[0].text.contains(QStringLiteral("hunter2")));
    EXPECT_EQ(lists.clears, 0);
}

TEST(BatchLists, SelectsTheClosingYearOnlyWhenAListedDatabaseHasIt) {
    app::BatchLists lists;
    EXPECT_FALSE(lists.select_year(QStringLiteral("2023")));
    lists.add(CompanyYear{"ACME", "2022"});
    EXPECT_FALSE(lists.select_year(QStringLiteral("2023")));
    lists.add(CompanyYear{"BETA", "2023"});
    EXPECT_TRUE(lists.select_year(QStringLiteral("2023")));
}

} // namespace
