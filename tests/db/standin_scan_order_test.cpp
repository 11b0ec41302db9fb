// The order SQL Server does not promise, through ODBC: a stand-in started with
// --scan-order shuffle reads such rows in a new order at every statement, one started
// without it in the order they were stored.
#include "standin_fixture.h"

#include <QSet>
#include <QStringList>
#include <algorithm>

namespace {

// 40 rows, ids 1 to 40 stored in that order; grp 1 for the first half, 2 for the rest.
void fill(db::Connection& c, const QString& t) {
    c.execute(QStringLiteral("CREATE TABLE %1 (id int NOT NULL, grp int NOT NULL, hits int "
                             "NOT NULL DEFAULT 0)")
                  .arg(t));
    QStringList rows;
    for (int id = 1; id <= 40; ++id)
        rows << QStringLiteral("(%1, %2)").arg(id).arg(id <= 20 ? 1 : 2);
    c.execute(QStringLiteral("INSERT INTO %1 (id, grp) VALUES ").arg(t) +
              rows.join(QLatin1Char(',')));
}

QStringList column(db::Connection& c, const QString& sql, int field = 0) {
    QStringList out;
    db::RecordSet rs = c.query(sql);
    for (; !rs.eof(); rs.move_next())
        out << QString::number(std::get<std::int64_t>(rs.field(field)));
    return out;
}

QStringList ids(int from, int to) {
    QStringList out;
    for (int id = from; id <= to; ++id)
        out << QString::number(id);
    return out;
}

QStringList sorted(const QStringList& rows) {
    QStringList l = rows;
    std::sort(l.begin(), l.end(), [](const QString& a, const QString& b) {
        return a.toInt() < b.toInt();
    });
    return l;
}

struct Case {
    const char* name;
    const char* sql; // %1: the table
    int field;       // the column that shows the order
    // What holds whatever the order: the rows as the test sorts them, or as they come.
    QStringList (*normal)(const QStringList&);
    QStringList expected;
};

const Case kCases[] = {
    {"a select without ORDER BY", "SELECT id FROM %1", 0, sorted, ids(1, 40)},
    {"the ties of an ORDER BY", "SELECT id, grp FROM %1 ORDER BY grp", 0,
     [](const QStringList& l) { return sorted(l.mid(0, 20)) + sorted(l.mid(20)); }, ids(1, 40)},
    {"ROW_NUMBER over (SELECT NULL)",
     "SELECT ROW_NUMBER() OVER (ORDER BY (SELECT NULL)) AS k, id FROM %1 ORDER BY k", 1, sorted,
     ids(1, 40)},
    {"the row of a TOP without ORDER BY", "SELECT TOP 1 id FROM %1", 0,
     [](const QStringList& l) { return QStringList{QString::number(l.size())}; }, {"1"}},
};

class ShuffledScan : public StandinSuite {
protected:
    static void SetUpTestSuite() {
        server = std::make_unique<test_support::Standin>(test_support::StandinOptions{
            .extra_arguments = {QStringLiteral("--scan-order"), QStringLiteral("shuffle"),
                                QStringLiteral("--seed"), QStringLiteral("7")}});
    }
};

class StoredScan : public StandinSuite {
protected:
    static void SetUpTestSuite() {
        server = std::make_unique<test_support::Standin>(test_support::StandinOptions{
            .extra_arguments = {QStringLiteral("--scan-order"), QStringLiteral("rowid")}});
    }
};

TEST_F(ShuffledScan, EachStatementReadsInAnOrderOfItsOwn) {
    db::Connection c = connect();
    const QString t = table("t");
    fill(c, t);
    for (const Case& k : kCases) {
        QSet<QString> orders;
        for (int run = 0; run < 12; ++run) {
            const QStringList got = column(c, QString::fromUtf8(k.sql).arg(t), k.field);
            EXPECT_EQ(k.normal(got), k.expected) << k.name;
            orders.insert(got.join(QLatin1Char(',')));
        }
        EXPECT_GE(orders.size(), 2) << k.name << ": every statement read the same order";
    }
    // ROW_NUMBER numbers 1 to n whatever the rows it gives them to.
    EXPECT_EQ(column(c, QStringLiteral("SELECT ROW_NUMBER() OVER (ORDER BY (SELECT NULL)) AS k "
                                       "FROM %1 ORDER BY k")
                            .arg(t)),
              ids(1, 40));
}

TEST_F(ShuffledScan, UpdateTopTakesAnyRow) {
    db::Connection c = connect();
    const QString t = table("t");
    fill(c, t);
    for (int run = 0; run < 12; ++run)
        EXPECT_EQ(c.execute(QStringLiteral("UPDATE TOP (1) %1 SET hits = hits + 1").arg(t)), 1);
    EXPECT_EQ(column(c, QStringLiteral("SELECT SUM(hits) FROM %1").arg(t)), QStringList{"12"});
    EXPECT_GE(column(c, QStringLiteral("SELECT id FROM %1 WHERE hits > 0").arg(t)).size(), 2);
    // With an ORDER BY that leaves no tie, the order holds.
    EXPECT_EQ(column(c, QStringLiteral("SELECT TOP 3 id FROM %1 ORDER BY id DESC").arg(t)),
              QStringList({"40", "39", "38"}));
}

TEST_F(StoredScan, EveryStatementReadsTheRowsAsStored) {
    db::Connection c = connect();
    const QString t = table("t");
    fill(c, t);
    for (const Case& k : kCases)
        for (int run = 0; run < 3; ++run) {
            const QStringList got = column(c, QString::fromUtf8(k.sql).arg(t), k.field);
            EXPECT_EQ(got, k.field == 0 && QByteArray(k.sql).contains("TOP") ? QStringList{"1"}
                                                                              : ids(1, 40))
                << k.name;
        }
    c.execute(QStringLiteral("UPDATE TOP (1) %1 SET hits = 1").arg(t));
    EXPECT_EQ(column(c, QStringLiteral("SELECT id FROM %1 WHERE hits > 0").arg(t)),
              QStringList{"1"});
}

} // namespace
