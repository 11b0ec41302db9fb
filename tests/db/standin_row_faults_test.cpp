// Which error a row with two faults reports, through ODBC against the stand-in, in SQL
// Server's order: a value is converted where the statement computes it (245, 8114, 241),
// so that error comes first; the row is then written, refused for a Null in a NOT NULL
// column (515) or a duplicate key (2627 for a constraint, the primary key first, 2601 for a
// unique index); a CHECK constraint is checked on the row as written (547), after those.
#include "tests/db/standin_fixture.h"

#include <algorithm>

namespace {

class RowFaults : public StandinSuite {
protected:
    static std::int32_t native_of(const db::Error& e) {
        for (const db::Diagnostic& d : e.records())
            if (d.native != 0)
                return d.native;
        return 0;
    }

    // The first error of a statement that must fail, 0 if it did not.
    static std::int32_t refusal(db::Connection& c, const QString& sql,
                                const std::vector<db::Value>& params = {}) {
        try {
            c.execute(sql, params);
        } catch (const db::Error& e) {
            return native_of(e);
        }
        return 0;
    }

    static QString rows(db::Connection& c, const QString& t) {
        db::RecordSet rs = c.query("SELECT id, n, f, name, c, u FROM " + t + " ORDER BY id");
        QStringList out;
        for (; !rs.eof(); rs.move_next()) {
            QStringList row;
            for (int i = 0; i < 6; ++i) {
                const db::Value v = rs.field(i);
                if (const auto* n = std::get_if<std::int64_t>(&v))
                    row << QString::number(*n);
                else if (const auto* d = std::get_if<double>(&v))
                    row << QString::number(*d);
                else if (const auto* s = std::get_if<QString>(&v))
                    row << *s;
                else
                    row << QStringLiteral("NULL");
            }
            out << row.join('|');
        }
        return out.join(' ');
    }
};

TEST_F(RowFaults, EachRowReportsTheFaultSqlServerFindsFirst) {
    db::Connection c = connect();
    const QString t = table("t");
    c.execute("CREATE TABLE " + t + " (id int NOT NULL CONSTRAINT PK_" + t +
              " PRIMARY KEY, n int NULL, f float NULL, "
              "name varchar(5) NOT NULL, c int NULL CONSTRAINT CK_" +
              t +
              " CHECK (c > 0), "
              "u int NULL, d datetime NULL)");
    c.execute("CREATE TABLE " + t + "_src (v varchar(20) NULL)");
    c.execute("INSERT INTO " + t + "_src VALUES ('not a date')");
    c.execute("CREATE UNIQUE INDEX UX_" + t + " ON " + t + " (u)");
    c.execute("INSERT INTO " + t +
              " (id, n, f, name, c, u) VALUES (1, 1, 1, 'one', 1, 1), (2, 2, 2, 'two', 2, 2)");
    const QString before = rows(c, t);
    const QString insert = "INSERT INTO " + t + " (id, n, f, name, c, u) VALUES ";
    const QString update = "UPDATE " + t + " SET ";
    const struct {
        QString sql;
        std::vector<db::Value> params;
        std::int32_t native;
    } cases[] = {
        // A conversion comes before the NOT NULL column, the keys and the CHECK.
        {insert + "(1, 'abc', 1, 'x', 1, 3)", {}, 245},
        {insert + "(1, 1, 'x', 'x', 1, 3)", {}, 8114},
        {insert + "(3, 'abc', 1, 'x', 1, 1)", {}, 245},
        {insert + "(3, 'abc', 1, 'x', -1, 3)", {}, 245},
        {insert + "(?, ?, 1, 'x', 1, 3)", {std::int64_t{1}, QStringLiteral("abc")}, 245},
        {update + "n = 'abc', id = 1 WHERE id = 2", {}, 245},
        {update + "n = 'abc', u = 1 WHERE id = 2", {}, 245},
        {update + "f = 'x', c = -1 WHERE id = 2", {}, 8114},
        {update + "n = ?, id = 1 WHERE id = 2", {QStringLiteral("abc")}, 245},
        {"INSERT INTO " + t + " (id, name, d) SELECT 1, 'x', v FROM " + t + "_src", {}, 241},
        // A Null in a NOT NULL column comes before the keys and the CHECK.
        {insert + "(1, 1, 1, NULL, 1, 3)", {}, 515},
        {insert + "(3, 1, 1, NULL, 1, 1)", {}, 515},
        {insert + "(3, 1, 1, NULL, -1, 3)", {}, 515},
        {"INSERT INTO " + t + " (id, n) VALUES (1, 1)", {}, 515},
        {update + "name = NULL, id = 1 WHERE id = 2", {}, 515},
        {update + "name = NULL, u = 1 WHERE id = 2", {}, 515},
        {update + "name = NULL, c = -1 WHERE id = 2", {}, 515},
        // The primary key comes before a unique index made after it, a duplicate key before
        // the CHECK.
        {insert + "(1, 1, 1, 'x', 1, 1)", {}, 2627},
        {update + "id = 1, u = 1 WHERE id = 2", {}, 2627},
        {insert + "(1, 1, 1, 'x', -1, 3)", {}, 2627},
        {insert + "(3, 1, 1, 'x', -1, 1)", {}, 2601},
        {update + "id = 1, c = -1 WHERE id = 2", {}, 2627},
        {update + "u = 1, c = -1 WHERE id = 2", {}, 2601},
        {insert + "(3, 1, 1, 'x', -1, 3)", {}, 547},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.sql.toStdString());
        EXPECT_EQ(refusal(c, k.sql, k.params), k.native);
    }
    EXPECT_EQ(rows(c, t), before);
    // A text that reads as a number is converted as it goes in, by either statement.
    c.execute(update + "n = ?, f = ' 2.5' WHERE id = 2", {QStringLiteral("12")});
    c.execute(insert + "(?, '7', ?, 'x', 3, 3)", {QStringLiteral("3"), QStringLiteral("1e1")});
    EXPECT_EQ(rows(c, t), "1|1|1|one|1|1 2|12|2.5|two|2|2 3|7|10|x|3|3");
}

} // namespace
