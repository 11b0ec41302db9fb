// The proof of an opening ("Verifica"): what the new year holds compared, on the server and
// with set-based queries, with what the closing year says it should hold. Stock carried,
// accounting movements copied, archives emptied and counters reset, and the closing year
// left as it was.
#pragma once

#include "db/db.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace yearopen::verification {

// One table of the closing year: its rows and CHECKSUM_AGG(BINARY_CHECKSUM(*)) (Null for an
// empty table).
struct TableSnapshot {
    QString table;
    std::int64_t rows = 0;
    std::optional<std::int32_t> checksum;
    bool operator==(const TableSnapshot&) const = default;
};
using Snapshot = std::vector<TableSnapshot>; // in the order of the table names

// Every table of the database the connection is open on, in one statement.
Snapshot take_snapshot(db::Connection& database);
// The same snapshot, while `beside` runs on this thread (on other connections): the
// server takes the snapshot meanwhile on this connection's session. `beside` runs exactly
// once, whether the snapshot succeeds or throws, and must not throw itself.
Snapshot take_snapshot_beside(db::Connection& database, const std::function<void()>& beside);

struct StockDifference {
    QString code, description;
    QString what;        // "riapertura 01", "riapertura 02", "giacenza 01", "giacenza 02"
    double closing = 0;  // the closing year's stored stock
    double new_year = 0; // the new year's figure
};

struct StockCheck {
    std::int64_t articles = 0;        // closing year's ANAG_ART rows
    std::int64_t stocked[2] = {0, 0}; // of them with a stock in deposit 01, 02
    std::int64_t movements[2] = {0, 0}; // new year's opening movements in 01, 02
    double closing_total[2] = {0, 0};
    double opening_total[2] = {0, 0};
    double recomputed_total[2] = {0, 0}; // new year's Giacenza1, Giacenza2 added up
    std::int64_t other_movements = 0;    // new year's MOV_MAG rows that are no opening
    std::vector<QString> blocked_removed; // codes the initialisation deleted as blocked
    double blocked_total[2] = {0, 0};      // the closing year's stock of those articles
    std::vector<StockDifference> differences;
};

struct DocumentTypeLine {
    QString type; // Tipo_Documento
    std::int64_t closing_rows = 0, new_rows = 0;
    double closing_total = 0, new_total = 0; // Totale_Mov_Cont added up
    bool differs() const;
};

struct RefusedRow {
    std::int64_t number = 0; // the closing year's Progr_Mov_Cont
    QString type, document, counterpart;
    QString reason;
};

struct AccountingCheck {
    std::vector<DocumentTypeLine> types; // in type order
    std::vector<RefusedRow> refused;     // rows the writer refuses for a blank key value
    // Rows to carry that have no copy (the table refused them, or they went missing): the
    // closing year's rows of each document (type, number, counterpart) that has fewer
    // copies than rows.
    std::vector<RefusedRow> not_copied;
    std::int64_t closing_rows = 0, carried_rows = 0;
    std::int64_t copies = 0;
    std::optional<std::int64_t> first_number, last_number; // of the copies
    std::int64_t counter = 0;                              // Progr_Mov_Cont afterwards
    int differences() const; // type lines that differ, and a counter behind the last copy
};

struct RowCount {
    QString table; // as the report names it, with its condition where there is one
    std::int64_t rows = 0;
};

struct CounterValue {
    QString name;
    std::int64_t value = 0, expected = 0;
};

struct CompanyCheck {
    int slot = 0;
    QString name; // Ragione_Sociale1
    StockCheck stock;
    AccountingCheck accounting;
    std::vector<RowCount> archives; // every one expected empty
    std::vector<CounterValue> counters;
    int differences() const;
};

struct ClosingYearCheck {
    Snapshot before, after;
    // The tables whose rows or checksum moved, or that came or went.
    std::vector<QString> changed() const;
};

struct Reconciliation {
    QString closing_database, new_database, company;
    int new_year = 0;
    bool rehearsal = false;
    QDateTime at;
    std::vector<CompanyCheck> companies;
    std::optional<ClosingYearCheck> closing_year;
    std::vector<QString> failures; // checks that could not be made, each a difference
    // What the run wrote one row per statement instead of in bulk, and why (a trigger, a
    // table of a shape the bulk statements cannot express): no difference, a fact to know.
    std::vector<QString> row_by_row;
    int differences() const;
    bool passed() const { return differences() == 0; }
};

// Checks one company slot of the new year: new_year is open on the new year's database,
// which reads the closing year's tables by three-part names.
CompanyCheck check_company(db::Connection& new_year, const QString& closing_database,
                           int closing_year, int slot, const QString& name);

} // namespace yearopen::verification
