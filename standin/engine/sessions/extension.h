// Where statements and procedures that the engine does not translate plug in: the
// server-level statements (BACKUP, RESTORE, ALTER DATABASE, ...), system procedures and
// catalogue views. A statement handler is asked first, before any translation, whether a
// statement is its own.
#pragma once

#include "catalogue/catalog.h"
#include "base/values.h"
#include "base/tokenizer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

class SessionImpl;

struct StatementContext {
    SessionImpl& session;
    ResultSink& sink;
    const std::vector<Token>& tokens;
    std::size_t begin, end; // the statement's tokens, without the closing ";"
};

// Returns true when it recognised the statement and ran it (reporting through the sink,
// including the statement's done()); throws SqlError to report a failure.
using StatementHandler = std::function<bool(StatementContext&)>;

// Runs a procedure with its arguments (named "@x" or positional, in order) and returns
// its return status. Throws SqlError to report a failure.
using ProcedureHandler =
    std::function<std::int32_t(SessionImpl&, const std::vector<Param>&, ResultSink&)>;

// A catalogue view: its columns and its rows for one database.
struct CatalogView {
    std::vector<Column> columns;
    std::function<std::vector<std::vector<Value>>(SessionImpl&, const DatabaseInfo&)> rows;
};

class Extensions {
public:
    void add_statement(StatementHandler h) { statements_.push_back(std::move(h)); }
    // name without "master.dbo." or "sys.", any case: "sp_addumpdevice".
    void add_procedure(std::string name, ProcedureHandler h);
    // name as "schema.view", any case: "sys.database_files".
    void add_view(std::string name, CatalogView v);

    const std::vector<StatementHandler>& statements() const { return statements_; }
    const ProcedureHandler* procedure(std::string_view name) const;
    const CatalogView* view(std::string_view schema, std::string_view name) const;

private:
    std::vector<StatementHandler> statements_;
    std::vector<std::pair<std::string, ProcedureHandler>> procedures_;
    std::vector<std::pair<std::string, CatalogView>> views_;
};

// The engine's own procedures and views (sp_tables, sp_executesql, sys.databases, ...).
void register_builtins(Extensions& ext);
// sys.triggers, sys.trigger_events and sys.default_constraints.
void register_module_views(Extensions& ext);
// The views of the instance's connections (sys.dm_exec_connections).
void register_dm_views(Extensions& ext);
// INFORMATION_SCHEMA.TABLE_CONSTRAINTS and KEY_COLUMN_USAGE.
void register_key_views(Extensions& ext);
// The server-level statements, in server_ops/.
void register_server_ops(Extensions& ext);
// Application locks, extended properties, the sessions view and KILL.
void register_admin(Extensions& ext);

// The procedure name without its database and schema ("master.dbo.sp_x" -> "sp_x").
std::string procedure_base_name(std::string_view name);

} // namespace standin
