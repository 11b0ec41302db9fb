// The company databases on the server: the list of databases read on the shared
// connection and split into company and year parts for the window's two lists.
#pragma once

#include "db/db.h"
#include "host/host.h"
#include "server/company_year.h"

#include <QString>
#include <optional>

namespace server {

// The server's catalogue of databases, one row per database; only "Name" is read.
inline const QString kDatabaseListQuery = QStringLiteral("Select * from sys.DataBases");

// The first two pieces of `name` split, as company and year, at every `separator` (exact, case-sensitive), or
// nothing when the name does not hold it: "A#B#C" gives A and B, "#2023" an empty company.
std::optional<CompanyYear> split_database_name(const QString& name, QChar separator);

// The rows of the server's list of databases, as the listing walks them.
class NameRows {
public:
    virtual ~NameRows() = default;
    virtual void move_first() = 0;
    virtual bool eof() const = 0;
    virtual void move_next() = 0;
    virtual QString name() const = 0; // the current row's "Name"
};

// The window's two lists, filled side by side: the company list and the year list.
class DatabaseLists {
public:
    virtual ~DatabaseLists() = default;
    virtual void clear() = 0; // the company list, then the year list
    virtual void add(const CompanyYear& database) = 0;
    // The first item of the year list, then of the company list. Called only when both
    // lists hold an item.
    virtual void select_first() = 0;
    // Makes the first item whose text is `year` the selection of the year list; false when
    // no item has that text.
    virtual bool select_year(const QString& year) = 0;
};

// Fills the lists from the rows: the "#" pass, then, only when it found no database, the
// "-" pass. The host processes its pending events once per row of each pass. A failure of
// the rows propagates, leaving in the lists what was added before it.
void fill_database_lists(NameRows& rows, run::Host& host, DatabaseLists& lists);

// CARICA_DATABASE_SQL: clears the lists and fills them from the server's list of databases, read on
// `shared_connection` as it stands (open on the master database). Every failure ends the listing
// at that point without a message; the lists keep what was added so far.
void list_databases(db::Connection& shared_connection, run::Host& host,
                    DatabaseLists& lists) noexcept;

} // namespace server
