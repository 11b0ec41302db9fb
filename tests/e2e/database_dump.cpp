#include "database_dump.h"

#include "db/db.h"
#include "server/sql_quote.h"
#include "yearopen/collation.h"

#include <QFile>
#include <algorithm>
#include <stdexcept>

namespace e2e {
namespace {

QString text_of(const db::Value& v) {
    return db::is_null(v) ? QStringLiteral("NULL") : yearopen::as_text(v);
}

db::Connection open(const test_support::Standin& server, const QString& database) {
    db::Connection c;
    c.open(server.odbc_connection_string(database));
    return c;
}

} // namespace

QStringList query_rows(const test_support::Standin& server, const QString& database,
                       const QString& sql) {
    db::Connection c = open(server, database);
    db::RecordSet rs = c.query(sql);
    QStringList out;
    for (rs.move_first(); !rs.eof(); rs.move_next()) {
        QStringList fields;
        for (int i = 0; i < rs.field_count(); ++i)
            fields << text_of(rs.field(i));
        out << fields.join(QLatin1Char('|'));
    }
    return out;
}

Dump dump_database(const test_support::Standin& server, const QString& database) {
    db::Connection c = open(server, database);
    Dump dump;
    for (const QString& table : c.tables()) {
        db::RecordSet rs =
            c.query(QStringLiteral("SELECT * FROM ") + server::sql::identifier(table));
        QStringList rows;
        for (rs.move_first(); !rs.eof(); rs.move_next()) {
            QStringList fields;
            for (int i = 0; i < rs.field_count(); ++i)
                fields << rs.field_name(i) + QLatin1Char('=') + text_of(rs.field(i));
            rows << fields.join(QLatin1Char('|'));
        }
        std::sort(rows.begin(), rows.end());
        dump.insert(table.toUpper(), rows);
    }
    return dump;
}

QString script_for_year(const QString& path, int year) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return QString::fromUtf8(f.readAll())
        .replace(QStringLiteral("$(PREV_YEAR)"), QString::number(year - 1))
        .replace(QStringLiteral("$(NEXT_YEAR)"), QString::number(year + 1))
        .replace(QStringLiteral("$(YEAR)"), QString::number(year));
}

} // namespace e2e
