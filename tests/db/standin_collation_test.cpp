// SQL_Latin1_General_CP1_CI_AS through ODBC: varchar compares and sorts by the collation's
// non-Unicode rules, where a hyphen or an apostrophe is a character like any other, and
// nvarchar by its Unicode ones (a word sort), as Microsoft's own example has it: 'a-c' < 'ab'
// but N'a-c' > N'ab'. A varchar column compared with an nvarchar parameter is compared as
// nvarchar.
#include "standin_fixture.h"

#include <QStringList>

namespace {

QStringList texts(db::Connection& c, const QString& sql, const std::vector<db::Value>& params = {}) {
    QStringList out;
    db::RecordSet rs = c.query(sql, params);
    for (; !rs.eof(); rs.move_next()) {
        const db::Value& v = rs.field(0);
        out << (std::holds_alternative<std::int64_t>(v) ? QString::number(std::get<std::int64_t>(v))
                                                        : db::text_or_empty(v));
    }
    return out;
}

class StandinCollation : public StandinSuite {};

TEST_F(StandinCollation, VarcharSortsByCharactersAndNvarcharByWords) {
    db::Connection c = connect();
    EXPECT_EQ(texts(c, QStringLiteral("SELECT CASE WHEN 'a-c' < 'ab' THEN 1 ELSE 0 END")),
              QStringList{"1"});
    EXPECT_EQ(texts(c, QStringLiteral("SELECT CASE WHEN N'a-c' > N'ab' THEN 1 ELSE 0 END")),
              QStringList{"1"});

    const QString t = table("codes");
    c.execute(QStringLiteral("CREATE TABLE %1 (v varchar(10) NULL, n nvarchar(10) NULL)").arg(t));
    c.execute(QStringLiteral("INSERT INTO %1 VALUES ('ab', N'ab'), ('a-c', N'a-c'), ('coop', "
                             "N'coop'), ('co-op', N'co-op'), ('cork', N'cork')")
                  .arg(t));
    EXPECT_EQ(texts(c, QStringLiteral("SELECT v FROM %1 ORDER BY v").arg(t)),
              QStringList({"a-c", "ab", "co-op", "coop", "cork"}));
    EXPECT_EQ(texts(c, QStringLiteral("SELECT n FROM %1 ORDER BY n").arg(t)),
              QStringList({"ab", "a-c", "coop", "co-op", "cork"}));
    // Equal only when they are: the hyphen still counts.
    EXPECT_EQ(texts(c, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE n = N'coop'").arg(t)),
              QStringList{"1"});

    // The range between the first and the last code of varchar's order, as parameters.
    const std::vector<db::Value> range = {db::Value(QStringLiteral("a-c")),
                                          db::Value(QStringLiteral("ab"))};
    EXPECT_EQ(texts(c, QStringLiteral("SELECT v FROM %1 WHERE v >= ? AND v <= ? ORDER BY v").arg(t),
                    range),
              QStringList()); // nvarchar parameters: N'a-c' > N'ab', nothing lies between
    EXPECT_EQ(texts(c, QStringLiteral("SELECT v FROM %1 WHERE v >= CAST(? AS varchar(10)) AND "
                                      "v <= CAST(? AS varchar(10)) ORDER BY v")
                           .arg(t),
                    range),
              QStringList({"a-c", "ab"}));
    EXPECT_EQ(texts(c, QStringLiteral("SELECT v FROM %1 WHERE v >= 'a-c' AND v <= 'ab' ORDER BY "
                                      "v")
                           .arg(t)),
              QStringList({"a-c", "ab"}));
}

// A database made under a Windows collation sorts varchar by the Unicode rules as well, and
// its backup restored under another name keeps the collation, as sys.databases shows it.
TEST_F(StandinCollation, ADatabaseCollationIsGivenByCreateAndKeptByItsBackup) {
    db::Connection master = connect();
    master.execute(QStringLiteral("CREATE DATABASE Parole COLLATE Latin1_General_CI_AS"));
    const QString order = QStringLiteral("SELECT v FROM %1 ORDER BY v");
    const auto fill = [](db::Connection& c, const QString& t) {
        c.execute(QStringLiteral("CREATE TABLE %1 (v varchar(10) NULL)").arg(t));
        c.execute(QStringLiteral("INSERT INTO %1 VALUES ('ab'), ('a-c')").arg(t));
    };
    {
        db::Connection c = connect(QStringLiteral("Parole"));
        fill(c, QStringLiteral("Prima"));
        EXPECT_EQ(texts(c, order.arg(QStringLiteral("Prima"))), QStringList({"ab", "a-c"}));
    }
    const QString data = QStringLiteral(
        R"(C:\Program Files\Microsoft SQL Server\MSSQL16.SQLEXPRESS\MSSQL\DATA\)");
    const QString file = QStringLiteral(R"(C:\WIndows\Temp\parole.bak)");
    master.execute(QStringLiteral("BACKUP DATABASE Parole TO DISK = N'%1' WITH INIT").arg(file));
    master.execute(QStringLiteral("RESTORE DATABASE Copia FROM DISK = N'%1' ").arg(file) +
                   QStringLiteral("WITH MOVE N'Parole' TO N'%1Copia', MOVE N'Parole_log' TO "
                                  "N'%1Copia_log.ldf'")
                       .arg(data));
    {
        db::Connection c = connect(QStringLiteral("Copia"));
        fill(c, QStringLiteral("Dopo"));
        EXPECT_EQ(texts(c, order.arg(QStringLiteral("Dopo"))), QStringList({"ab", "a-c"}));
    }
    EXPECT_EQ(texts(master, QStringLiteral("SELECT collation_name FROM sys.databases WHERE name "
                                           "IN ('Parole', 'Copia', 'master') ORDER BY name")),
              QStringList({"Latin1_General_CI_AS", "SQL_Latin1_General_CP1_CI_AS",
                           "Latin1_General_CI_AS"}));
    try {
        master.execute(QStringLiteral("CREATE DATABASE Ignota COLLATE Klingon_CI_AS"));
        ADD_FAILURE() << "an unknown collation was taken";
    } catch (const db::Error& e) {
        ASSERT_FALSE(e.records().empty());
        EXPECT_EQ(e.records().front().native, 448);
        EXPECT_TRUE(e.description().contains(QStringLiteral("Invalid collation 'Klingon_CI_AS'.")))
            << e.description().toStdString();
    }
}

} // namespace
