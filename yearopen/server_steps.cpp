#include "yearopen/server_steps.h"

#include "server/sql_quote.h"
#include "yearopen/collation.h"


namespace yearopen::on_server {
namespace {

using server::sql::identifier;

// A table, of the connection's database or by a three-part name of `database`'s.
QString table_of(const QString& table, const QString& database) {
    return database.isEmpty() ? identifier(table)
                            : identifier(database) + QStringLiteral(".dbo.") + identifier(table);
}

} // namespace

std::int64_t count_rows(db::Connection& connection, const QString& table, const QString& database) {
    db::RecordSet rs =
        connection.query(QStringLiteral("SELECT COUNT(*) FROM ") + table_of(table, database));
    return rs.eof() ? 0 : static_cast<std::int64_t>(as_text(rs.field(0)).toLongLong());
}

bool has_stock_to_carry(db::Connection& cn, const QString& database) {
    db::RecordSet rs = cn.query(QStringLiteral("SELECT TOP 1 1 FROM ") +
                                table_of(QStringLiteral("ANAG_ART"), database) +
                                QStringLiteral(" WHERE Giacenza1 <> 0 OR Giacenza2 <> 0"));
    return !rs.eof();
}

namespace {

bool is_text_type(const QString& t) {
    return t == QLatin1String("varchar") || t == QLatin1String("nvarchar") ||
           t == QLatin1String("char") || t == QLatin1String("nchar");
}

// A column's type as CREATE TABLE spells it, from its DATA_TYPE, CHARACTER_MAXIMUM_LENGTH,
// NUMERIC_PRECISION and NUMERIC_SCALE; a text type with the database's collation.
QString declared_type(const db::Value& data_type, const db::Value& length,
                      const db::Value& precision, const db::Value& scale) {
    const QString type = as_text(data_type).toLower();
    static const QStringList kSized = {QStringLiteral("char"),   QStringLiteral("varchar"),
                                       QStringLiteral("nchar"),  QStringLiteral("nvarchar"),
                                       QStringLiteral("binary"), QStringLiteral("varbinary")};
    if (kSized.contains(type) && !db::is_null(length)) {
        const qint64 n = as_text(length).toLongLong();
        return type + (n < 0 ? QStringLiteral("(max)") : QStringLiteral("(%1)").arg(n)) +
               (is_text_type(type) ? QStringLiteral(" COLLATE DATABASE_DEFAULT") : QString());
    }
    if ((type == QLatin1String("decimal") || type == QLatin1String("numeric")) &&
        !db::is_null(precision))
        return type + QStringLiteral("(%1, %2)").arg(as_text(precision),
                                                    db::is_null(scale) ? QStringLiteral("0")
                                                                       : as_text(scale));
    // A column the table lacks fails the numbering as it would fail the step's read.
    return type.isEmpty() ? QStringLiteral("int") : type;
}

} // namespace

std::int64_t stage_rows(db::Connection& cn, const QString& stage, const QString& database,
                        const QString& table, const QStringList& columns) {
    // The columns' types in one row: four values a column.
    QStringList described;
    for (const QString& c : columns)
        for (const char* field :
             {"DATA_TYPE", "CHARACTER_MAXIMUM_LENGTH", "NUMERIC_PRECISION", "NUMERIC_SCALE"})
            described << QStringLiteral("MAX(CASE WHEN COLUMN_NAME = %1 THEN %2 END)")
                             .arg(server::sql::literal(c), QString::fromLatin1(field));
    db::RecordSet rs = cn.query(QStringLiteral("SELECT ") + described.join(QStringLiteral(", ")) +
                                    QStringLiteral(" FROM ") + identifier(database) +
                                    QStringLiteral(".INFORMATION_SCHEMA.COLUMNS WHERE "
                                                   "TABLE_NAME = ?"),
                                {db::Value(table)});
    QStringList declared, names, values;
    for (int i = 0; i < columns.size(); ++i) {
        const QString& c = columns[i];
        const auto at = [&](int k) -> const db::Value& { return rs.field(4 * i + k); };
        declared << identifier(c) + QLatin1Char(' ') + declared_type(at(0), at(1), at(2), at(3)) +
                        QStringLiteral(" NULL");
        names << identifier(c);
        values << QStringLiteral("s.") + identifier(c);
    }
    cn.execute(QStringLiteral("CREATE TABLE ") + stage +
               QStringLiteral(" (riapertura_k bigint NOT NULL PRIMARY KEY, ") +
               declared.join(QStringLiteral(", ")) + QLatin1Char(')'));
    return std::max<std::int64_t>(
        0, cn.execute(QStringLiteral("INSERT INTO ") + stage + QStringLiteral(" (riapertura_k, ") +
                      names.join(QStringLiteral(", ")) +
                      QStringLiteral(") SELECT s.riapertura_k, ") +
                      values.join(QStringLiteral(", ")) +
                      QStringLiteral(" FROM (SELECT ROW_NUMBER() OVER (ORDER BY (SELECT NULL)) "
                                     "AS riapertura_k, m.* FROM ") +
                      table_of(table, database) + QStringLiteral(" m) s")));
}

void drop_stage(db::Connection& cn, const QString& stage) {
    try {
        cn.execute(QStringLiteral("DROP TABLE ") + stage);
    } catch (const db::Error&) {
        // It goes with the session all the same.
    }
}

std::int64_t stage_articles(db::Connection& cn, const QString& closing_database) {
    return stage_rows(cn, kArticleStage, closing_database, QStringLiteral("ANAG_ART"),
                      {QStringLiteral("codart"), QStringLiteral("Giacenza1"),
                       QStringLiteral("Giacenza2"), QStringLiteral("CodIva"),
                       QStringLiteral("CostoStandard"), QStringLiteral("CostoMedio"),
                       QStringLiteral("CostoUltimo")});
}

std::int64_t write_opening_movements(db::Connection& cn, std::int64_t first, std::int64_t last,
                                     std::int64_t number, const QDateTime& day,
                                     const QTime& time_of_day) {
    // The articles as they were numbered in the order the server read them, as the list
    // the movements follow; each yields a movement for "01", then one for "02", where its
    // stock there is not 0 (a Null stock is none).
    const QString sql =
        QStringLiteral(
            "INSERT INTO MOV_MAG (Progr_Mov_Mag,DataMov,DEP,Carico_Scarico,DescrMov,oRAMov,"
            "TipoMov,CodCliFor,TipoCliFor,TipoDoc,DataDoc,CodArt,CodIva,CostoMedio,CostoUltimo,"
            "CostoStandard,Qta,NumDoc,Omaggio,Art_Componente_Distinta_Base) "
            "SELECT ? + ROW_NUMBER() OVER (ORDER BY a.riapertura_k, d.n) - 1, ?, d.dep, 'C', "
            "'RIPORTO DA ESERCIZIO PRECEDENTE', ?, 'RIAPERTURA', 'TARVIN', 'F', 'RIAPERTURA', ?, "
            "a.codart, a.CodIva, a.CostoMedio, a.CostoUltimo, a.CostoStandard, "
            "CASE d.n WHEN 1 THEN a.Giacenza1 ELSE a.Giacenza2 END, '0', 0, 0 "
            "FROM ") +
        kArticleStage +
        QStringLiteral(" a CROSS JOIN (SELECT 1 AS n, '01' AS dep UNION ALL "
                       "SELECT 2, '02') d WHERE a.riapertura_k BETWEEN ? AND ? AND "
                       "CASE d.n WHEN 1 THEN a.Giacenza1 ELSE a.Giacenza2 END <> 0");
    return cn.execute(sql, {db::Value(number), db::Value(day), db::Value(time_of_day),
                            db::Value(day), db::Value(first), db::Value(last)});
}

} // namespace yearopen::on_server
