// What SQL Server does that a kinder engine would not, each on its own, through ODBC: char(n)
// kept padded, defaults spelled as the catalogue spells them, triggers fired once per
// statement.
#include "tests/db/standin_fixture.h"

#include <QStringList>

inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << "\n  " << list.join(QStringLiteral("\n  ")).toStdString();
}

namespace {

class Freedoms : public StandinSuite {
protected:
    static void SetUpTestSuite() {
        StandinSuite::SetUpTestSuite();
        connect().execute(QStringLiteral("CREATE DATABASE Liberta"));
    }

    static QString text(const db::Value& v) {
        if (db::is_null(v))
            return QStringLiteral("NULL");
        if (const auto* s = std::get_if<QString>(&v))
            return *s;
        if (const auto* i = std::get_if<std::int64_t>(&v))
            return QString::number(*i);
        if (const auto* d = std::get_if<double>(&v))
            return QString::number(*d);
        if (const auto* b = std::get_if<bool>(&v))
            return *b ? QStringLiteral("1") : QStringLiteral("0");
        return QStringLiteral("?");
    }
    // Each row's fields joined by "|".
    static QStringList rows(db::Connection& c, const QString& query) {
        QStringList out;
        db::RecordSet rs = c.query(query);
        for (; !rs.eof(); rs.move_next()) {
            QStringList fields;
            for (int i = 0; i < rs.field_count(); ++i)
                fields << text(rs.field(i));
            out << fields.join(QLatin1Char('|'));
        }
        return out;
    }
    static db::Connection company() { return connect(QStringLiteral("Liberta")); }
};

TEST_F(Freedoms, CharColumnsKeepTheirBlanksWhichOnlyComparisonsAndLenIgnore) {
    db::Connection c = company();
    const QString t = table("c");
    c.execute(QStringLiteral("CREATE TABLE %1 (id int, a char(10), n nchar(6), v varchar(10))").arg(t));
    c.execute(QStringLiteral("INSERT INTO %1 VALUES (1, 'FATTURE', N'PZ', 'FATTURE')").arg(t));
    c.execute(QStringLiteral("INSERT INTO %1 (id) VALUES (2)").arg(t));
    c.execute(QStringLiteral("UPDATE %1 SET a = 'DDT', n = N'KG' WHERE id = 2").arg(t));
    // Stored padded: what an expression over the column sees, not only what a reader gets.
    EXPECT_EQ(rows(c, QStringLiteral("SELECT '[' + a + ']', DATALENGTH(a), DATALENGTH(n), "
                                     "DATALENGTH(v), LEN(a), LEN(n) FROM %1 ORDER BY id")
                          .arg(t)),
              QStringList({"[FATTURE   ]|10|12|7|7|2", "[DDT       ]|10|12|NULL|3|2"}));
    EXPECT_EQ(rows(c, QStringLiteral("SELECT a, n FROM %1 WHERE id = 1").arg(t)),
              QStringList({"FATTURE   |PZ    "}));
    // Comparisons ignore trailing blanks, on either side; leading ones count.
    EXPECT_EQ(rows(c, QStringLiteral("SELECT id FROM %1 WHERE a = 'FATTURE' AND a = v AND "
                                     "n = N'PZ  ' AND a <> ' FATTURE'")
                          .arg(t)),
              QStringList({"1"}));
    EXPECT_EQ(rows(c, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE RTRIM(a) + 'X' = 'FATTUREX'")
                          .arg(t)),
              QStringList({"1"}));
}

TEST_F(Freedoms, DefaultsAreSpelledAsTheCatalogueSpellsThem) {
    db::Connection c = company();
    const QString t = table("d");
    c.execute(QStringLiteral(
                  "CREATE TABLE %1 (zero money DEFAULT 0, minus money DEFAULT -1, "
                  "half money DEFAULT (1.5), code nvarchar(5) DEFAULT N'PZ', x varchar(5) "
                  "CONSTRAINT DF_x DEFAULT ('x'), at datetime DEFAULT GETDATE(), "
                  "sum_of int DEFAULT (1 + 2), none int)")
                  .arg(t));
    const QStringList expected = {"zero|((0))",      "minus|((-1))",       "half|((1.5))",
                                  "code|(N'PZ')",    "x|('x')",            "at|(getdate())",
                                  "sum_of|((1)+(2))", "none|NULL"};
    EXPECT_EQ(rows(c, QStringLiteral("SELECT COLUMN_NAME, COLUMN_DEFAULT FROM "
                                     "INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = '%1' "
                                     "ORDER BY ORDINAL_POSITION")
                          .arg(t)),
              expected);
    // sys.default_constraints names each default and spells it the same way.
    QStringList listed = rows(
        c, QStringLiteral("SELECT col.COLUMN_NAME, d.definition, CASE WHEN d.name = 'DF_x' THEN "
                          "'own' WHEN d.name LIKE 'DF[_][_]%' THEN 'sys' END, "
                          "d.is_system_named FROM sys.default_constraints d JOIN "
                          "INFORMATION_SCHEMA.COLUMNS col ON col.TABLE_NAME = '%1' AND "
                          "col.ORDINAL_POSITION = d.parent_column_id WHERE d.parent_object_id = "
                          "OBJECT_ID('%1') ORDER BY d.parent_column_id")
               .arg(t));
    EXPECT_EQ(listed, QStringList({"zero|((0))|sys|1", "minus|((-1))|sys|1",
                                   "half|((1.5))|sys|1", "code|(N'PZ')|sys|1",
                                   "x|('x')|own|0", "at|(getdate())|sys|1",
                                   "sum_of|((1)+(2))|sys|1"}));
    // The defaults still give their values.
    c.execute(QStringLiteral("INSERT INTO %1 (none) VALUES (1)").arg(t));
    EXPECT_EQ(rows(c, QStringLiteral("SELECT zero, minus, half, code, x, sum_of, "
                                     "CASE WHEN at IS NULL THEN 0 ELSE 1 END FROM %1")
                          .arg(t)),
              QStringList({"0|-1|1.5|PZ|x|3|1"}));
}

// A trigger written for one row, as many are: it sees one row of `inserted` per statement.
TEST_F(Freedoms, ATriggerFiresOncePerStatementWithAllItsRows) {
    db::Connection c = company();
    const QString t = table("t"), log = table("log");
    c.execute(QStringLiteral("CREATE TABLE %1 (id int, amount money)").arg(t));
    c.execute(QStringLiteral("CREATE TABLE %1 (event varchar(10), rows_in int, rows_out int, "
                             "one_amount money, total money)")
                  .arg(log));
    c.execute(QStringLiteral(
                  "CREATE TRIGGER trg_%1 ON dbo.%1 AFTER INSERT, UPDATE, DELETE AS\n"
                  "SET NOCOUNT ON;\n"
                  "DECLARE @one money;\n"
                  "SELECT @one = amount FROM inserted;\n"
                  "INSERT INTO %2 SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM deleted) THEN "
                  "'insert' WHEN NOT EXISTS (SELECT 1 FROM inserted) THEN 'delete' ELSE 'update' "
                  "END, (SELECT COUNT(*) FROM inserted), (SELECT COUNT(*) FROM deleted), @one, "
                  "(SELECT SUM(amount) FROM inserted)")
                  .arg(t, log));
    EXPECT_EQ(rows(c, QStringLiteral("SELECT t.name, t.type, t.is_disabled, e.type_desc FROM "
                                     "sys.triggers t JOIN sys.trigger_events e ON e.object_id = "
                                     "t.object_id WHERE t.parent_id = OBJECT_ID(N'%1') ORDER BY "
                                     "e.type")
                          .arg(t)),
              QStringList({QStringLiteral("trg_%1|TR|0|INSERT").arg(t),
                           QStringLiteral("trg_%1|TR|0|UPDATE").arg(t),
                           QStringLiteral("trg_%1|TR|0|DELETE").arg(t)}));

    // The statement's own row count is what the client gets, not the trigger's.
    EXPECT_EQ(c.execute(QStringLiteral("INSERT INTO %1 VALUES (1, 10), (2, 20), (3, 30)").arg(t)), 3);
    EXPECT_EQ(c.execute(QStringLiteral("INSERT INTO %1 VALUES (?, ?)").arg(t),
                        {db::Value(std::int64_t{4}), db::Value(40.0)}),
              1);
    // A parameter array is a statement per row, and so a firing per row.
    for (const std::optional<db::Error>& failure :
         c.execute_many(QStringLiteral("INSERT INTO %1 VALUES (?, ?)").arg(t),
                        {{db::Value(std::int64_t{5}), db::Value(50.0)},
                         {db::Value(std::int64_t{6}), db::Value(60.0)}}))
        EXPECT_FALSE(failure.has_value());
    EXPECT_EQ(c.execute(QStringLiteral("UPDATE %1 SET amount = amount + 1 WHERE id <= 2").arg(t)), 2);
    EXPECT_EQ(c.execute(QStringLiteral("UPDATE %1 SET amount = 0 WHERE id = 99").arg(t)), 0);
    EXPECT_EQ(c.execute(QStringLiteral("DELETE FROM %1 WHERE id >= 3").arg(t)), 4);
    const QStringList fired = rows(
        c, QStringLiteral("SELECT event, rows_in, rows_out, CASE WHEN one_amount IS NULL THEN "
                          "'no' ELSE 'ok' END, ISNULL(total, 0) FROM %1")
               .arg(log));
    // Several rows: once, with all of them (the one-row trigger keeps just one amount).
    EXPECT_EQ(fired, QStringList({"insert|3|0|ok|60", "insert|1|0|ok|40", "insert|1|0|ok|50",
                                  "insert|1|0|ok|60", "update|2|2|ok|32",
                                  // no row at all still fires it
                                  "insert|0|0|no|0", "delete|0|4|no|0"}));
    EXPECT_EQ(rows(c, QStringLiteral("SELECT id, amount FROM %1 ORDER BY id").arg(t)),
              QStringList({"1|11", "2|21"}));
}

TEST_F(Freedoms, ATriggerThatFailsUndoesItsStatement) {
    db::Connection c = company();
    const QString t = table("t");
    c.execute(QStringLiteral("CREATE TABLE %1 (id int, amount money)").arg(t));
    c.execute(QStringLiteral("CREATE TRIGGER trg_%1 ON %1 FOR INSERT AS\n"
                             "IF EXISTS (SELECT 1 FROM inserted WHERE amount < 0)\n"
                             "  INSERT INTO no_negative_amounts VALUES (1)")
                  .arg(t));
    c.execute(QStringLiteral("INSERT INTO %1 VALUES (1, 5)").arg(t));
    try {
        c.execute(QStringLiteral("INSERT INTO %1 VALUES (2, 6), (3, -1)").arg(t));
        ADD_FAILURE() << "the trigger's error did not reach the client";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral("no_negative_amounts")))
            << e.description().toStdString();
    }
    EXPECT_EQ(rows(c, QStringLiteral("SELECT id FROM %1 ORDER BY id").arg(t)), QStringList({"1"}));
    c.execute(QStringLiteral("DROP TRIGGER trg_%1").arg(t));
    EXPECT_EQ(rows(c, QStringLiteral("SELECT COUNT(*) FROM sys.triggers WHERE name = 'trg_%1'")
                          .arg(t)),
              QStringList({"0"}));
    c.execute(QStringLiteral("INSERT INTO %1 VALUES (3, -1)").arg(t));
    EXPECT_EQ(rows(c, QStringLiteral("SELECT COUNT(*) FROM %1").arg(t)), QStringList({"2"}));
}

// A backup carries the triggers and the defaults' spelling with the database.
TEST_F(Freedoms, TriggersAndDefaultsTravelWithABackup) {
    db::Connection c = company();
    const QString t = table("t");
    c.execute(QStringLiteral("CREATE TABLE %1 (id int, amount money DEFAULT -1)").arg(t));
    c.execute(QStringLiteral("CREATE TRIGGER trg_%1 ON %1 AFTER INSERT AS SET NOCOUNT ON; "
                             "UPDATE %1 SET amount = amount * 2 WHERE id IN (SELECT id FROM inserted)")
                  .arg(t));
    db::Connection master = connect();
    master.execute(QStringLiteral("BACKUP DATABASE Liberta TO DISK = N'C:\\WIndows\\Temp\\liberta.bak' WITH INIT"));
    db::RecordSet files =
        master.query(QStringLiteral("RESTORE FILELISTONLY FROM DISK = N'C:\\WIndows\\Temp\\liberta.bak'"));
    QStringList moves;
    for (int n = 0; !files.eof(); files.move_next(), ++n)
        moves << QStringLiteral("MOVE N'%1' TO N'C:\\Program Files\\Microsoft SQL Server\\MSSQL16.SQLEXPRESS\\MSSQL\\DATA\\Liberta2_%2.%3'")
                     .arg(text(files.field(QStringLiteral("LogicalName"))))
                     .arg(n)
                     .arg(text(files.field(QStringLiteral("Type"))) == QLatin1String("L")
                              ? QStringLiteral("ldf")
                              : QStringLiteral("mdf"));
    master.execute(QStringLiteral("RESTORE DATABASE Liberta2 FROM DISK = N'C:\\WIndows\\Temp\\liberta.bak' WITH ") +
                   moves.join(QStringLiteral(", ")));
    db::Connection copy = connect(QStringLiteral("Liberta2"));
    copy.execute(QStringLiteral("INSERT INTO %1 (id) VALUES (1)").arg(t));
    EXPECT_EQ(rows(copy, QStringLiteral("SELECT amount FROM %1").arg(t)), QStringList({"-2"}));
    EXPECT_EQ(rows(copy, QStringLiteral("SELECT COLUMN_DEFAULT FROM INFORMATION_SCHEMA.COLUMNS "
                                        "WHERE TABLE_NAME = '%1' AND COLUMN_NAME = 'amount'")
                             .arg(t)),
              QStringList({"((-1))"}));
}

} // namespace
