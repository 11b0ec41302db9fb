// The bulk of the per-company steps as statements the server runs over sets of rows, a
// chunk at a time, so that no row travels to the program and back: the opening stock
// movements and the copy of the accounting movements, each read from the closing year's
// database by a three-part name.
#pragma once

#include "yearopen/context.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>

namespace yearopen::on_server {

// Rows of the closing year handled by one statement, for a table of `total` rows: about a
// quarter of it, and at least kMinChunkRows. Each statement numbers the whole table in the
// order the server reads it to find its rows, so the number of chunks stays the same
// whatever the size (twice the rows cost twice, not four times); four of them still let
// captions, progress and the window's close box advance, and a company costs a few
// requests.
inline constexpr std::int64_t kChunks = 4;
inline constexpr std::int64_t kMinChunkRows = 5000;
inline std::int64_t chunk_rows(std::int64_t total) {
    return std::max(kMinChunkRows, (total + kChunks - 1) / kChunks);
}

// Numbers the rows of `database`'s `table` once, in the order the server reads them, into
// the session's temporary table `stage` ("#..."): riapertura_k from 1, then the columns
// named, each of its own type. Returns how many rows it numbered. The server promises no
// order, so two statements that each numbered the table for themselves could number it
// differently: the steps read their chunks from the stage instead, and a row is neither
// handled twice nor missed. A temporary table is the session's own: another run's
// sessions do not see it, and a run killed halfway leaves nothing behind.
std::int64_t stage_rows(db::Connection& cn, const QString& stage, const QString& database,
                        const QString& table, const QStringList& columns);
// Drops the stage before the session ends, where the session goes on.
void drop_stage(db::Connection& cn, const QString& stage);

// The rows of a table of the connection's database, or of `database` on the
// same server when it is given.
std::int64_t count_rows(db::Connection& connection, const QString& table,
                        const QString& database = QString());

// Stages the closing year's articles for write_opening_movements; returns how many.
std::int64_t stage_articles(db::Connection& cn, const QString& closing_database);
inline const QString kArticleStage = QStringLiteral("#riapertura_anag_art");

// Writes the opening stock movements of the staged articles first..last (counted from 1
// in the order the server read "select ... from ANAG_ART"), deposit "01" before "02" for
// each, numbered from `number`. Returns how many it wrote.
std::int64_t write_opening_movements(db::Connection& cn, std::int64_t first, std::int64_t last,
                                     std::int64_t number, const QDateTime& day,
                                     const QTime& time_of_day);

// True when some article of the closing year's `database` has stock to carry in
// deposit "01" or "02".
bool has_stock_to_carry(db::Connection& cn, const QString& database);

} // namespace yearopen::on_server
