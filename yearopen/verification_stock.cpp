// The stock carried: the closing year's stored Giacenza1 and Giacenza2 against the new
// year's opening movements of deposits 01 and 02 and against its recomputed stock.
#include "yearopen/collation.h"
#include "yearopen/verification_queries.h"

#include <cmath>

namespace yearopen::verification::detail {
namespace {

// Quantities are floats; sums of the same values in another order may differ in their
// last bits, never by this much.
constexpr double kTolerance = 0.000001;

bool differ(double a, double b) {
    return std::fabs(a - b) > kTolerance;
}

} // namespace

std::int64_t as_int(const db::Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return *i;
    if (const auto* d = std::get_if<double>(&v))
        return static_cast<std::int64_t>(std::llround(*d));
    if (const auto* b = std::get_if<bool>(&v))
        return *b ? 1 : 0;
    if (const auto* s = std::get_if<QString>(&v))
        return s->trimmed().toLongLong();
    return 0;
}

double as_double(const db::Value& v) {
    if (const auto* d = std::get_if<double>(&v))
        return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return static_cast<double>(*i);
    if (const auto* s = std::get_if<QString>(&v))
        return s->trimmed().toDouble();
    return 0;
}

StockCheck check_stock(db::Connection& cn, const QString& closing) {
    StockCheck out;
    const QString old_art = closing + QStringLiteral("ANAG_ART");
    db::RecordSet totals = cn.query(
        QStringLiteral(
            "SELECT (SELECT COUNT(*) FROM %1) AS articles,"
            " (SELECT COUNT(*) FROM %1 WHERE Giacenza1<>0) AS s1,"
            " (SELECT COUNT(*) FROM %1 WHERE Giacenza2<>0) AS s2,"
            " (SELECT SUM(Giacenza1) FROM %1) AS c1,"
            " (SELECT SUM(Giacenza2) FROM %1) AS c2,"
            " (SELECT COUNT(*) FROM MOV_MAG WHERE TipoMov='RIAPERTURA' AND DEP='01') AS m1,"
            " (SELECT COUNT(*) FROM MOV_MAG WHERE TipoMov='RIAPERTURA' AND DEP='02') AS m2,"
            " (SELECT SUM(Qta) FROM MOV_MAG WHERE TipoMov='RIAPERTURA' AND DEP='01') AS o1,"
            " (SELECT SUM(Qta) FROM MOV_MAG WHERE TipoMov='RIAPERTURA' AND DEP='02') AS o2,"
            " (SELECT SUM(Giacenza1) FROM ANAG_ART WHERE CodArt IS NOT NULL) AS n1,"
            " (SELECT SUM(Giacenza2) FROM ANAG_ART WHERE CodArt IS NOT NULL) AS n2,"
            " (SELECT COUNT(*) FROM MOV_MAG WHERE TipoMov IS NULL OR TipoMov<>'RIAPERTURA' OR"
            " DEP IS NULL OR DEP NOT IN ('01','02')) AS other")
            .arg(old_art));
    const auto f = [&](const char* name) { return totals.field(QString::fromLatin1(name)); };
    out.articles = as_int(f("articles"));
    out.stocked[0] = as_int(f("s1"));
    out.stocked[1] = as_int(f("s2"));
    out.closing_total[0] = as_double(f("c1"));
    out.closing_total[1] = as_double(f("c2"));
    out.movements[0] = as_int(f("m1"));
    out.movements[1] = as_int(f("m2"));
    out.opening_total[0] = as_double(f("o1"));
    out.opening_total[1] = as_double(f("o2"));
    out.recomputed_total[0] = as_double(f("n1"));
    out.recomputed_total[1] = as_double(f("n2"));
    out.other_movements = as_int(f("other"));

    // Per code, the three sources side by side; only the codes where they disagree (or
    // that the new year's register lost) come back. Codes match as the server compares
    // them, as every step does. A movement or row without a code has no register row to
    // be recomputed into: only its opening is compared.
    const QString tol = QString::number(kTolerance, 'f', 6);
    db::RecordSet rs = cn.query(
        QStringLiteral(
            "SELECT CodArt, MAX(DescrArt) AS DescrArt, SUM(c1) AS c1, SUM(c2) AS c2,"
            " SUM(o1) AS o1, SUM(o2) AS o2, SUM(n1) AS n1, SUM(n2) AS n2,"
            " MAX(in_new) AS in_new, MAX(in_closing) AS in_closing, MAX(blocked) AS blocked"
            " FROM ("
            "SELECT CodArt, DescrArt, ISNULL(Giacenza1,0) AS c1, ISNULL(Giacenza2,0) AS c2,"
            " 0.0 AS o1, 0.0 AS o2, 0.0 AS n1, 0.0 AS n2, 0 AS in_new, 1 AS in_closing,"
            " CASE WHEN ArticoloBloccato=-1 THEN 1 ELSE 0 END AS blocked FROM %1"
            " UNION ALL "
            "SELECT CodArt, NULL, 0.0, 0.0, CASE WHEN DEP='01' THEN ISNULL(Qta,0) ELSE 0 END,"
            " CASE WHEN DEP='02' THEN ISNULL(Qta,0) ELSE 0 END, 0.0, 0.0, 0, 0, 0 FROM MOV_MAG"
            " WHERE TipoMov='RIAPERTURA'"
            " UNION ALL "
            "SELECT CodArt, DescrArt, 0.0, 0.0, 0.0, 0.0, ISNULL(Giacenza1,0),"
            " ISNULL(Giacenza2,0), 1, 0, 0 FROM ANAG_ART WHERE CodArt IS NOT NULL"
            ") AS s GROUP BY CodArt"
            " HAVING ABS(SUM(c1)-SUM(o1))>%2 OR ABS(SUM(c2)-SUM(o2))>%2 OR (CodArt IS NOT NULL"
            " AND (MAX(in_new)=0 OR ABS(SUM(c1)-SUM(n1))>%2 OR ABS(SUM(c2)-SUM(n2))>%2))"
            " ORDER BY CodArt")
            .arg(old_art, tol));
    for (rs.move_first(); !rs.eof(); rs.move_next()) {
        const auto v = [&](const char* name) { return rs.field(QString::fromLatin1(name)); };
        const db::Value code = v("CodArt");
        const QString description = as_text(v("DescrArt"));
        const bool in_new = as_int(v("in_new")) != 0;
        const double c[2] = {as_double(v("c1")), as_double(v("c2"))};
        const double o[2] = {as_double(v("o1")), as_double(v("o2"))};
        const double n[2] = {as_double(v("n1")), as_double(v("n2"))};
        const bool dropped_blocked = !db::is_null(code) && !in_new && as_int(v("blocked")) != 0;
        for (int d = 0; d < 2; ++d) {
            const QString dep = QStringLiteral("0%1").arg(d + 1);
            if (differ(c[d], o[d]))
                out.differences.push_back({as_text(code), description,
                                           QStringLiteral("riapertura ") + dep, c[d], o[d]});
            if (db::is_null(code) || dropped_blocked)
                continue;
            if (!in_new || differ(c[d], n[d]))
                out.differences.push_back({as_text(code), description,
                                           QStringLiteral("giacenza ") + dep, c[d], n[d]});
        }
        if (dropped_blocked) {
            out.blocked_removed.push_back(as_text(code));
            for (int d = 0; d < 2; ++d)
                out.blocked_total[d] += c[d];
        }
    }
    return out;
}

} // namespace yearopen::verification::detail
