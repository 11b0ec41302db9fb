#include "yearopen/verification.h"

#include "server/sql_quote.h"
#include "yearopen/archive.h"
#include "yearopen/collation.h"
#include "yearopen/verification_queries.h"

#include <QStringList>
#include <algorithm>
#include <map>

namespace yearopen::verification {

using server::sql::identifier;
using server::sql::literal;

namespace {

// The query of every table's row count and checksum, one row a table numbered k in the
// order of the names; empty for a database without tables. The names are cast to the
// type of a name: the stand-in types a union's column after its first row, and a longer
// name would come back cut to the first one's length.
QString snapshot_query(db::Connection& database) {
    std::vector<QString> names = database.tables();
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    QStringList parts;
    for (const QString& t : names)
        parts << QStringLiteral("SELECT %1 AS k, CAST(%2 AS nvarchar(128)) AS t, COUNT(*) AS n, "
                                "CHECKSUM_AGG(BINARY_CHECKSUM(*)) AS c FROM %3")
                     .arg(parts.size() + 1)
                     .arg(literal(t), identifier(t));
    return parts.join(QStringLiteral(" UNION ALL "));
}

// The rows of the snapshot query, put in its order (k) here: the server returns them in
// any order it likes.
Snapshot snapshot_from(db::RecordSet& rs) {
    std::vector<std::pair<std::int64_t, TableSnapshot>> numbered;
    for (rs.move_first(); !rs.eof(); rs.move_next()) {
        TableSnapshot s;
        s.table = as_text(rs.field(QStringLiteral("t")));
        s.rows = detail::as_int(rs.field(QStringLiteral("n")));
        if (!db::is_null(rs.field(QStringLiteral("c"))))
            s.checksum = static_cast<std::int32_t>(detail::as_int(rs.field(QStringLiteral("c"))));
        numbered.emplace_back(detail::as_int(rs.field(QStringLiteral("k"))), std::move(s));
    }
    std::sort(numbered.begin(), numbered.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    Snapshot out;
    for (auto& [k, s] : numbered)
        out.push_back(std::move(s));
    return out;
}

} // namespace

Snapshot take_snapshot(db::Connection& database) {
    const QString query = snapshot_query(database);
    if (query.isEmpty())
        return {};
    db::RecordSet rs = database.query(query);
    return snapshot_from(rs);
}

Snapshot take_snapshot_beside(db::Connection& database, const std::function<void()>& beside) {
    bool ran = false;
    const auto run_beside = [&] {
        if (!ran) {
            ran = true;
            beside();
        }
    };
    try {
        const QString query = snapshot_query(database);
        if (query.isEmpty()) {
            run_beside();
            return {};
        }
        // Into a table of the session's own, so that the statement returns no rows: it can
        // then run while this thread does the other work (the same way as a backup runs).
        database.execute_reporting(
            QStringLiteral("CREATE TABLE #riapertura_snapshot (k int, t nvarchar(128), n bigint, "
                           "c int); INSERT INTO #riapertura_snapshot (k, t, n, c) ") +
                query,
            [](const db::Diagnostic&) {}, run_beside);
        run_beside();
        db::RecordSet rs =
            database.query(QStringLiteral("SELECT k, t, n, c FROM #riapertura_snapshot"));
        Snapshot out = snapshot_from(rs);
        database.execute(QStringLiteral("DROP TABLE #riapertura_snapshot"));
        return out;
    } catch (...) {
        run_beside();
        throw;
    }
}

std::vector<QString> ClosingYearCheck::changed() const {
    std::map<QString, std::pair<const TableSnapshot*, const TableSnapshot*>> by_name;
    for (const TableSnapshot& s : before)
        by_name[s.table.toUpper()].first = &s;
    for (const TableSnapshot& s : after)
        by_name[s.table.toUpper()].second = &s;
    std::vector<QString> out;
    for (const auto& [key, pair] : by_name) {
        const auto [b, a] = pair;
        if (!b || !a || !(*b == *a))
            out.push_back(b ? b->table : a->table);
    }
    return out;
}

namespace {

bool table_exists(const std::vector<QString>& tables, const QString& name) {
    return std::any_of(tables.begin(), tables.end(), [&](const QString& t) {
        return trim_blanks(t).toUpper() == trim_blanks(name).toUpper();
    });
}

std::int64_t count(db::Connection& cn, const QString& sql, const std::vector<db::Value>& p = {}) {
    return detail::as_int(cn.query(sql, p).field(0));
}

std::vector<RowCount> archives(db::Connection& cn, int closing_year) {
    const std::vector<QString> tables = cn.tables();
    std::vector<RowCount> out;
    for (const char* t : {"MOV_IVA", "MOV_PROVV", "MOV_TRASP"}) {
        const QString name = QString::fromLatin1(t);
        if (table_exists(tables, name))
            out.push_back({name, count(cn, QStringLiteral("SELECT COUNT(*) FROM ") +
                                               identifier(name))});
    }
    out.push_back({QStringLiteral("ANAG_ART (articoli bloccati)"),
                   count(cn, QStringLiteral("SELECT COUNT(*) FROM ANAG_ART WHERE "
                                            "ArticoloBloccato=-1"))});
    if (table_exists(tables, QStringLiteral("SCADENZIARIO")))
        out.push_back({QStringLiteral("SCADENZIARIO (scadenze prima del 31/12/%1)")
                           .arg(closing_year),
                       count(cn, QStringLiteral("SELECT COUNT(*) FROM SCADENZIARIO WHERE "
                                                "scadenza<?"),
                             {QDateTime(QDate(closing_year, 12, 31), QTime(0, 0))})});
    // The document tables of the active causals, each once.
    QStringList seen;
    db::RecordSet causali = cn.query(QStringLiteral(
        "SELECT Nome_Tabella_Archiviazione_dati_documento AS tabella FROM CAUSALI WHERE "
        "Attivazione_causale=1"));
    for (causali.move_first(); !causali.eof(); causali.move_next()) {
        const db::Value& v = causali.field(QStringLiteral("tabella"));
        // Without the blanks of a char(n) column, as the initialisation uses the name.
        const QString base = db::is_null(v) ? QString() : trim_blanks(as_text(v));
        if (db::is_null(v) || keeps_document_tables(base))
            continue;
        for (const QString& prefix : {QStringLiteral("T_"), QStringLiteral("C_")}) {
            const QString name = prefix + base;
            if (seen.contains(name, Qt::CaseInsensitive) || !table_exists(tables, name))
                continue;
            seen << name;
            out.push_back(
                {name, count(cn, QStringLiteral("SELECT COUNT(*) FROM ") + identifier(name))});
        }
    }
    return out;
}

std::vector<CounterValue> counters(db::Connection& cn, std::int64_t stock_movements,
                                   std::int64_t last_copy) {
    db::RecordSet rs = cn.query(detail::counter_row(cn).select(QStringLiteral("*")));
    rs.move_first();
    std::vector<CounterValue> out;
    for (const QString& name : reset_counter_names()) {
        CounterValue c;
        c.name = name;
        c.value = rs.eof() ? 0 : detail::as_int(rs.field(name));
        if (name.compare(QStringLiteral("Progr_Mov_Mag"), Qt::CaseInsensitive) == 0)
            c.expected = stock_movements;
        else if (name.compare(QStringLiteral("Progr_Mov_Cont"), Qt::CaseInsensitive) == 0)
            c.expected = last_copy;
        out.push_back(c);
    }
    return out;
}

} // namespace

CompanyCheck check_company(db::Connection& new_year, const QString& closing_database,
                           int closing_year, int slot, const QString& name) {
    CompanyCheck check;
    check.slot = slot;
    check.name = name;
    const QString closing = identifier(closing_database) + QStringLiteral(".dbo.");
    check.stock = detail::check_stock(new_year, closing);
    check.accounting = detail::check_accounting(new_year, closing);
    check.archives = archives(new_year, closing_year);
    check.counters = counters(new_year, check.stock.movements[0] + check.stock.movements[1],
                              check.accounting.last_number.value_or(0));
    return check;
}

int AccountingCheck::differences() const {
    int n = static_cast<int>(std::count_if(types.begin(), types.end(),
                                           [](const DocumentTypeLine& l) { return l.differs(); }));
    if (last_number && counter < *last_number)
        ++n; // the next movement would take a number already given
    return n;
}

int CompanyCheck::differences() const {
    int n = static_cast<int>(stock.differences.size()) + accounting.differences();
    if (stock.other_movements != 0)
        ++n;
    for (const RowCount& a : archives)
        n += a.rows != 0 ? 1 : 0;
    for (const CounterValue& c : counters) {
        const bool cont = c.name.compare(QStringLiteral("Progr_Mov_Cont"), Qt::CaseInsensitive) == 0;
        // The accounting counter is checked with the copies; a lost number may leave it ahead.
        if (!cont && c.value != c.expected)
            ++n;
    }
    return n;
}

int Reconciliation::differences() const {
    int n = static_cast<int>(failures.size());
    for (const CompanyCheck& c : companies)
        n += c.differences();
    if (closing_year)
        n += static_cast<int>(closing_year->changed().size());
    return n;
}

} // namespace yearopen::verification
