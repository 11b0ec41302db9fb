#include "yearopen/counter_row.h"

#include "server/sql_quote.h"
#include "yearopen/collation.h"

#include <QStringList>

namespace yearopen {
namespace {

using server::sql::identifier;

// A key value as a literal of its own kind; nullopt for one the statements cannot name
// (Null, a date, a binary value).
std::optional<QString> key_literal(const db::Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return QString::number(*i);
    if (const auto* d = std::get_if<double>(&v))
        return QString::number(*d, 'g', 17);
    if (const auto* b = std::get_if<bool>(&v))
        return *b ? QStringLiteral("1") : QStringLiteral("0");
    if (const auto* t = std::get_if<QString>(&v))
        return QStringLiteral("N") + server::sql::literal(*t);
    return std::nullopt;
}

} // namespace

QString several_counter_rows_text(std::int64_t rows) {
    return QStringLiteral("La tabella CONTATORI contiene %1 righe e nessuna chiave primaria che "
                          "le distingua: non si può sapere da quale riga numerare i movimenti. "
                          "Lasciare una sola riga in CONTATORI, o darle una chiave primaria, e "
                          "ripetere la riapertura.")
        .arg(rows);
}

StepError several_counter_rows(std::int64_t rows) {
    return StepError(3219, several_counter_rows_text(rows));
}

CounterRow CounterRow::find(db::Connection& cn, const QString& database) {
    const QString table = database.isEmpty()
                              ? QStringLiteral("CONTATORI")
                              : identifier(database) + QStringLiteral(".dbo.CONTATORI");
    CounterRow row;
    db::RecordSet count = cn.query(QStringLiteral("SELECT COUNT(*) FROM ") + table);
    const std::int64_t rows = count.eof() ? 0 : as_text(count.field(0)).toLongLong();
    if (rows <= 1)
        return row;

    // The primary key's columns, else those of the first unique constraint.
    const QString schema = database.isEmpty()
                               ? QStringLiteral("INFORMATION_SCHEMA")
                               : identifier(database) + QStringLiteral(".INFORMATION_SCHEMA");
    db::RecordSet keys = cn.query(
        QStringLiteral("SELECT c.CONSTRAINT_NAME, k.COLUMN_NAME FROM ") + schema +
        QStringLiteral(".TABLE_CONSTRAINTS c JOIN ") + schema +
        QStringLiteral(".KEY_COLUMN_USAGE k ON k.CONSTRAINT_NAME = c.CONSTRAINT_NAME AND "
                       "k.TABLE_NAME = c.TABLE_NAME AND k.TABLE_SCHEMA = c.TABLE_SCHEMA "
                       "WHERE c.TABLE_NAME = N'CONTATORI' AND c.TABLE_SCHEMA = N'dbo' AND "
                       "c.CONSTRAINT_TYPE IN ('PRIMARY KEY', 'UNIQUE') ORDER BY CASE "
                       "c.CONSTRAINT_TYPE WHEN 'PRIMARY KEY' THEN 0 ELSE 1 END, "
                       "c.CONSTRAINT_NAME, k.ORDINAL_POSITION"));
    QStringList columns;
    QString constraint;
    for (; !keys.eof(); keys.move_next()) {
        const QString name = as_text(keys.field(0));
        if (!constraint.isEmpty() && name != constraint)
            break;
        constraint = name;
        columns << identifier(as_text(keys.field(1)));
    }
    if (columns.isEmpty())
        throw several_counter_rows(rows);

    db::RecordSet first = cn.query(QStringLiteral("SELECT TOP 1 ") +
                                   columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
                                   table + QStringLiteral(" ORDER BY ") +
                                   columns.join(QStringLiteral(", ")));
    if (first.eof())
        return row; // emptied meanwhile
    QStringList terms;
    for (int i = 0; i < columns.size(); ++i) {
        const std::optional<QString> v = key_literal(first.field(i));
        if (!v)
            throw several_counter_rows(rows);
        terms << columns[i] + QStringLiteral(" = ") + *v;
    }
    row.m_where = QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
    return row;
}

std::optional<QString> counter_row_refusal(db::Connection& cn, const QString& database) {
    try {
        CounterRow::find(cn, database);
    } catch (const StepError& e) {
        return e.description();
    } catch (const db::Error&) {
    }
    return std::nullopt;
}

QString CounterRow::select(const QString& columns) const {
    return QStringLiteral("SELECT TOP 1 ") + columns + QStringLiteral(" FROM CONTATORI") + m_where;
}

QString CounterRow::update(const QString& assignments) const {
    return (m_where.isEmpty() ? QStringLiteral("UPDATE TOP (1) CONTATORI SET ")
                              : QStringLiteral("UPDATE CONTATORI SET ")) +
           assignments + m_where;
}

QString CounterRow::value(const QString& column, const QString& table) const {
    return QStringLiteral("(SELECT TOP 1 ") + column + QStringLiteral(" FROM ") + table + m_where +
           QLatin1Char(')');
}

} // namespace yearopen
