// The row of CONTATORI the run reads and writes. The company's counters have always been
// "the first row" of the table, which SQL Server does not define: without ORDER BY a
// SELECT TOP 1 and an UPDATE TOP (1) may each take a row of their own. The run takes the
// row with the lowest key (of the table's primary key, else of a unique constraint), and
// every statement that reads or writes a counter names that row by its key. A table of
// one row needs no key.
#pragma once

#include "db/db.h"
#include "yearopen/context.h"

#include <QString>
#include <optional>

namespace yearopen {

class CounterRow {
public:
    // The row of `database`'s CONTATORI (the connection's own database when empty), as the
    // table stands now. A table without rows is no error here: the statements then find
    // nothing, as they always have. Throws StepError (several_counter_rows) when it holds
    // several rows and has no key to tell them apart, and db::Error when it cannot be read.
    static CounterRow find(db::Connection& cn, const QString& database = QString());

    // "SELECT TOP 1 <columns> FROM CONTATORI" for that row.
    QString select(const QString& columns) const;
    // "UPDATE CONTATORI SET <assignments>" of that row alone.
    QString update(const QString& assignments) const;
    // A subquery's "(SELECT TOP 1 <column> FROM <table> ...)" for that row, for a statement
    // that reads the counter beside other things; `table` names CONTATORI as the statement
    // needs it.
    QString value(const QString& column, const QString& table) const;

private:
    QString m_where; // " WHERE [k] = v AND ...", empty for a table of one row
};

// Before the run changes anything: the failure's text when `database`'s CONTATORI cannot say
// which row is the counters'. A table the run cannot read is left to the steps, which
// report it as they always have.
std::optional<QString> counter_row_refusal(db::Connection& cn, const QString& database);

// The text of the failure when CONTATORI holds `rows` rows and no key.
QString several_counter_rows_text(std::int64_t rows);
StepError several_counter_rows(std::int64_t rows);

} // namespace yearopen
