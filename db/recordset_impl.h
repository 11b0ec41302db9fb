// The inside of db::RecordSet, shared by the connection that fills it. Internal to db/.
#pragma once

#include "db/columns.h"

#include <memory>

namespace db::detail {

// A statement whose rows are still being fetched. The connection keeps a weak reference,
// so that closing the connection first ends the statement (the driver frees it on
// disconnect, and it must not be freed twice).
struct LiveStatement {
    StatementHandle stmt;
    std::vector<Diagnostic>* messages = nullptr; // the connection's, while it lives

    void end() noexcept { stmt.reset(); }
    bool ended() const noexcept { return !stmt; }
};

// Drains the results that follow the current one, so that a failure of a later statement
// of the batch is reported and not lost. Returns the rows affected that they report.
std::int64_t finish_results(SQLHSTMT stmt, std::vector<Diagnostic>* messages);

} // namespace db::detail

namespace db {

struct RecordSet::Impl {
    std::vector<detail::Column> columns;
    detail::FieldIndex index;

    // Static mode: every row, read at once.
    std::vector<std::vector<Value>> rows;
    std::size_t position = 0;

    // Streaming mode: the current row only.
    bool streaming = false;
    std::shared_ptr<detail::LiveStatement> live;
    std::vector<Value> current;
    std::int64_t fetched = 0;
    bool at_end = false;

    // Streaming: fetch the next row into `current`, or reach the end.
    void fetch();
    const std::vector<Value>& row() const;
};

} // namespace db
