// INFORMATION_SCHEMA.TABLE_CONSTRAINTS and KEY_COLUMN_USAGE through ODBC: a table's primary
// key (an identity one, a composite one) and its unique constraints, as SQL Server lists
// them; a unique index is no constraint.
#include "standin_fixture.h"

#include <QStringList>

namespace {

QStringList rows(db::Connection& c, const QString& sql) {
    QStringList out;
    db::RecordSet rs = c.query(sql);
    for (; !rs.eof(); rs.move_next()) {
        QStringList fields;
        for (int i = 0; i < rs.field_count(); ++i) {
            const db::Value& v = rs.field(i);
            fields << (std::holds_alternative<std::int64_t>(v)
                           ? QString::number(std::get<std::int64_t>(v))
                           : db::text_or_empty(v));
        }
        out << fields.join(QLatin1Char('|'));
    }
    return out;
}

class StandinKeys : public StandinSuite {};

TEST_F(StandinKeys, PrimaryKeysAndUniqueConstraintsAreListedWithTheirColumns) {
    db::Connection c = connect();
    c.execute(QStringLiteral("CREATE DATABASE Chiavi"));
    db::Connection k = connect(QStringLiteral("Chiavi"));
    k.execute(QStringLiteral("CREATE TABLE Uno (ID int IDENTITY(1,1) NOT NULL PRIMARY KEY, "
                             "Codice nvarchar(10) NOT NULL CONSTRAINT UQ_Uno_Codice UNIQUE)"));
    k.execute(QStringLiteral("CREATE TABLE Due (Anno int NOT NULL, Numero int NOT NULL, "
                             "Nota nvarchar(10) NULL, CONSTRAINT PK_Due PRIMARY KEY (Anno, "
                             "Numero))"));
    k.execute(QStringLiteral("CREATE TABLE Tre (x int NULL)"));
    k.execute(QStringLiteral("CREATE UNIQUE INDEX UX_Tre ON Tre (x)"));

    const QString query = QStringLiteral(
        "SELECT c.TABLE_NAME, c.CONSTRAINT_TYPE, k.COLUMN_NAME, k.ORDINAL_POSITION FROM "
        "%1INFORMATION_SCHEMA.TABLE_CONSTRAINTS c JOIN %1INFORMATION_SCHEMA.KEY_COLUMN_USAGE k "
        "ON k.CONSTRAINT_NAME = c.CONSTRAINT_NAME AND k.TABLE_NAME = c.TABLE_NAME "
        "ORDER BY c.TABLE_NAME, c.CONSTRAINT_TYPE, k.ORDINAL_POSITION");
    const QStringList expected = {"Due|PRIMARY KEY|Anno|1", "Due|PRIMARY KEY|Numero|2",
                                  "Uno|PRIMARY KEY|ID|1", "Uno|UNIQUE|Codice|1"};
    EXPECT_EQ(rows(k, query.arg(QString())), expected);
    // By a three-part name from another database, the same.
    EXPECT_EQ(rows(c, query.arg(QStringLiteral("Chiavi."))), expected);
    EXPECT_EQ(rows(k, QStringLiteral("SELECT CONSTRAINT_NAME FROM "
                                     "INFORMATION_SCHEMA.TABLE_CONSTRAINTS WHERE TABLE_NAME = "
                                     "'Due' OR CONSTRAINT_TYPE = 'UNIQUE' ORDER BY 1")),
              QStringList({"PK_Due", "UQ_Uno_Codice"}));
}

} // namespace
