// The accounting movements carried: the closing year's rows that the writer takes, counted
// and added up by document type, against the new year's copies; the rows it refuses for a
// blank key value, with the values that are blank; the numbers the copies took.
#include "yearopen/collation.h"
#include "yearopen/verification_queries.h"

#include <QStringList>
#include <cmath>
#include <map>

namespace yearopen::verification {

bool DocumentTypeLine::differs() const {
    return closing_rows != new_rows || std::fabs(closing_total - new_total) > 0.000001;
}

namespace detail {
namespace {

// The key values the writer will not take blank (a Null is not blank), as the writer
// tests them; a date column is never blank.
const char* const kKeyColumns[] = {"Tipo_Documento", "TipoCliFor", "CodCliFor",
                                   "Numero_Documento"};

QString blank_condition() {
    QStringList terms;
    for (const char* c : kKeyColumns)
        terms << QStringLiteral("(%1 IS NOT NULL AND LTRIM(RTRIM(%1))='')").arg(QLatin1String(c));
    return QLatin1Char('(') + terms.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

struct TypeSums {
    QString type;
    std::int64_t rows = 0;
    double total = 0;
};

// By document type, as the server groups them (its collation), keyed the same way here.
std::map<QString, TypeSums> by_type(db::Connection& cn, const QString& sql) {
    std::map<QString, TypeSums> out;
    db::RecordSet rs = cn.query(sql);
    for (rs.move_first(); !rs.eof(); rs.move_next()) {
        const QString type = as_text(rs.field(QStringLiteral("Tipo_Documento")));
        TypeSums& s = out[collation_key(type)];
        s.type = type;
        s.rows += as_int(rs.field(QStringLiteral("n")));
        s.total += as_double(rs.field(QStringLiteral("total")));
    }
    return out;
}

} // namespace

CounterRow counter_row(db::Connection& cn) {
    try {
        return CounterRow::find(cn);
    } catch (const StepError&) {
        return CounterRow();
    }
}

AccountingCheck check_accounting(db::Connection& cn, const QString& closing) {
    AccountingCheck out;
    const QString old_cont = closing + QStringLiteral("MOV_CONT");
    const QString sums = QStringLiteral(
        "SELECT Tipo_Documento, COUNT(*) AS n, SUM(ISNULL(Totale_Mov_Cont,0)) AS total FROM ");
    const auto carried = by_type(cn, sums + old_cont + QStringLiteral(" WHERE NOT ") +
                                         blank_condition() +
                                         QStringLiteral(" GROUP BY Tipo_Documento"));
    const auto copies =
        by_type(cn, sums + QStringLiteral("MOV_CONT GROUP BY Tipo_Documento"));
    std::map<QString, DocumentTypeLine> lines;
    for (const auto& [key, s] : carried) {
        DocumentTypeLine& l = lines[key];
        l.type = s.type;
        l.closing_rows = s.rows;
        l.closing_total = s.total;
        out.carried_rows += s.rows;
    }
    for (const auto& [key, s] : copies) {
        DocumentTypeLine& l = lines[key];
        if (l.type.isEmpty())
            l.type = s.type;
        l.new_rows = s.rows;
        l.new_total = s.total;
    }
    for (auto& [key, l] : lines)
        out.types.push_back(l);

    db::RecordSet refused = cn.query(
        QStringLiteral("SELECT Progr_Mov_Cont, Tipo_Documento, TipoCliFor, CodCliFor, "
                       "Numero_Documento FROM ") +
        old_cont + QStringLiteral(" WHERE ") + blank_condition() +
        QStringLiteral(" ORDER BY Progr_Mov_Cont"));
    for (refused.move_first(); !refused.eof(); refused.move_next()) {
        RefusedRow r;
        r.number = as_int(refused.field(QStringLiteral("Progr_Mov_Cont")));
        r.type = as_text(refused.field(QStringLiteral("Tipo_Documento")));
        r.document = as_text(refused.field(QStringLiteral("Numero_Documento")));
        r.counterpart = trim_blanks(as_text(refused.field(QStringLiteral("TipoCliFor")))) +
                        QLatin1Char(' ') + as_text(refused.field(QStringLiteral("CodCliFor")));
        QStringList blank;
        for (const char* c : kKeyColumns) {
            const db::Value& v = refused.field(QString::fromLatin1(c));
            if (!db::is_null(v) && trim_blanks(as_text(v)).isEmpty())
                blank << QString::fromLatin1(c);
        }
        r.reason = QStringLiteral("valore mancante: ") + blank.join(QStringLiteral(", "));
        out.refused.push_back(std::move(r));
    }

    // A document's copies keep its type, number and counterpart as they were: documents with
    // fewer copies than rows name the rows that did not arrive.
    const QString document = QStringLiteral(
        "CONCAT(%1Tipo_Documento, N'*', %1Numero_Documento, N'*', %1TipoCliFor, N'*', "
        "%1CodCliFor)");
    const QString counts = QStringLiteral("SELECT %1 AS document, COUNT(*) AS n FROM %2 GROUP BY %1");
    db::RecordSet missing = cn.query(
        QStringLiteral("SELECT o.Progr_Mov_Cont, o.Tipo_Documento, o.TipoCliFor, o.CodCliFor, "
                       "o.Numero_Documento, d.n, d.copies FROM ") +
        old_cont + QStringLiteral(" o JOIN (SELECT c.document, c.n, ISNULL(w.n, 0) AS copies FROM (") +
        counts.arg(document.arg(QString()), old_cont + QStringLiteral(" WHERE NOT ") + blank_condition()) +
        QStringLiteral(") c LEFT JOIN (") + counts.arg(document.arg(QString()), QStringLiteral("MOV_CONT")) +
        QStringLiteral(") w ON w.document = c.document WHERE ISNULL(w.n, 0) < c.n) d ON d.document = ") +
        document.arg(QStringLiteral("o.")) + QStringLiteral(" ORDER BY o.Progr_Mov_Cont"));
    for (missing.move_first(); !missing.eof(); missing.move_next()) {
        RefusedRow r;
        r.number = as_int(missing.field(QStringLiteral("Progr_Mov_Cont")));
        r.type = as_text(missing.field(QStringLiteral("Tipo_Documento")));
        r.document = as_text(missing.field(QStringLiteral("Numero_Documento")));
        r.counterpart = trim_blanks(as_text(missing.field(QStringLiteral("TipoCliFor")))) +
                        QLatin1Char(' ') + as_text(missing.field(QStringLiteral("CodCliFor")));
        const std::int64_t rows = as_int(missing.field(QStringLiteral("n")));
        const std::int64_t copies = as_int(missing.field(QStringLiteral("copies")));
        r.reason = copies == 0 ? QStringLiteral("nessuna copia nel nuovo anno")
                               : QStringLiteral("%1 copie per %2 movimenti del documento")
                                     .arg(copies)
                                     .arg(rows);
        out.not_copied.push_back(std::move(r));
    }

    db::RecordSet numbers = cn.query(QStringLiteral(
        "SELECT COUNT(*) AS n, MIN(Progr_Mov_Cont) AS first, MAX(Progr_Mov_Cont) AS last,"
        " (SELECT COUNT(*) FROM ") + old_cont + QStringLiteral(") AS closing, ") +
        counter_row(cn).value(QStringLiteral("Progr_Mov_Cont"), QStringLiteral("CONTATORI")) +
        QStringLiteral(" AS counter FROM MOV_CONT"));
    out.copies = as_int(numbers.field(QStringLiteral("n")));
    out.closing_rows = as_int(numbers.field(QStringLiteral("closing")));
    if (!db::is_null(numbers.field(QStringLiteral("first"))))
        out.first_number = as_int(numbers.field(QStringLiteral("first")));
    if (!db::is_null(numbers.field(QStringLiteral("last"))))
        out.last_number = as_int(numbers.field(QStringLiteral("last")));
    out.counter = as_int(numbers.field(QStringLiteral("counter")));
    return out;
}

} // namespace detail
} // namespace yearopen::verification
