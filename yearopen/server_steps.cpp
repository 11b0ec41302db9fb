#include "yearopen/server_steps.h"

#include "server/sql_quote.h"
#include "yearopen/collation.h"

namespace yearopen::on_server {
namespace {

using server::sql::identifier;

} // namespace

std::int64_t count_rows(db::Connection& connection, const QString& table) {
    db::RecordSet rs =
        connection.query(QStringLiteral("SELECT COUNT(*) FROM ") + identifier(table));
    return rs.eof() ? 0 : static_cast<std::int64_t>(as_text(rs.field(0)).toLongLong());
}

bool has_stock_to_carry(db::Connection& closing) {
    db::RecordSet rs = closing.query(QStringLiteral(
        "SELECT TOP 1 1 FROM ANAG_ART WHERE Giacenza1 <> 0 OR Giacenza2 <> 0"));
    return !rs.eof();
}

std::int64_t write_opening_movements(db::Connection& cn, const QString& closing_database,
                                     std::int64_t first, std::int64_t last, std::int64_t number,
                                     const QDateTime& day, const QTime& time_of_day) {
    // The articles are numbered in the order the server reads them, as the list the
    // movements follow; each yields a movement for "01", then one for "02", where its stock
    // there is not 0 (a Null stock is none).
    const QString sql =
        QStringLiteral(
            "INSERT INTO MOV_MAG (Progr_Mov_Mag,DataMov,DEP,Carico_Scarico,DescrMov,oRAMov,"
            "TipoMov,CodCliFor,TipoCliFor,TipoDoc,DataDoc,CodArt,CodIva,CostoMedio,CostoUltimo,"
            "CostoStandard,Qta,NumDoc,Omaggio,Art_Componente_Distinta_Base) "
            "SELECT ? + ROW_NUMBER() OVER (ORDER BY a.k, d.n) - 1, ?, d.dep, 'C', "
            "'RIPORTO DA ESERCIZIO PRECEDENTE', ?, 'RIAPERTURA', 'TARVIN', 'F', 'RIAPERTURA', ?, "
            "a.codart, a.CodIva, a.CostoMedio, a.CostoUltimo, a.CostoStandard, "
            "CASE d.n WHEN 1 THEN a.Giacenza1 ELSE a.Giacenza2 END, '0', 0, 0 "
            "FROM (SELECT ROW_NUMBER() OVER (ORDER BY (SELECT NULL)) AS k, codart, Giacenza1, "
            "Giacenza2, CodIva, CostoStandard, CostoMedio, CostoUltimo FROM ") +
        identifier(closing_database) +
        QStringLiteral(".dbo.ANAG_ART) a CROSS JOIN (SELECT 1 AS n, '01' AS dep UNION ALL "
                       "SELECT 2, '02') d WHERE a.k BETWEEN ? AND ? AND "
                       "CASE d.n WHEN 1 THEN a.Giacenza1 ELSE a.Giacenza2 END <> 0");
    return cn.execute(sql, {db::Value(number), db::Value(day), db::Value(time_of_day),
                            db::Value(day), db::Value(first), db::Value(last)});
}

} // namespace yearopen::on_server
