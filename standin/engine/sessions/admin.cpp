// Server administration that the engine answers itself: application locks
// (sp_getapplock, sp_releaseapplock), database-level extended properties
// (sp_addextendedproperty and its kin, sys.extended_properties), the sessions view
// sys.dm_exec_sessions and KILL.
#include "engine_impl.h"
#include "base/errors.h"
#include "catalogue/languages.h"
#include "catalogue/logins.h"
#include "session.h"
#include "base/text_rules.h"

#include <chrono>
#include <optional>
#include <thread>

namespace standin {
namespace {

// A procedure's argument by its name (any case) or, when passed without names, by place.
const Param* argument(const std::vector<Param>& params, std::string_view name,
                      std::size_t position) {
    for (const Param& p : params)
        if (!p.name.empty() && iequals(p.name, name))
            return &p;
    if (position < params.size() && params[position].name.empty())
        return &params[position];
    return nullptr;
}

std::optional<std::string> text_argument(const std::vector<Param>& params, std::string_view name,
                                         std::size_t position) {
    const Param* p = argument(params, name, position);
    if (!p)
        return std::nullopt;
    if (const std::string* s = std::get_if<std::string>(&p->value))
        return *s;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&p->value))
        return std::to_string(*i);
    return std::nullopt;
}

SqlError missing_parameter(std::string_view procedure, std::string_view parameter) {
    return make_error(201, 16, 4,
                      "Procedure or function '" + std::string(procedure) +
                          "' expects parameter '" + std::string(parameter) +
                          "', which was not supplied.",
                      Abort::Statement);
}

DatabaseInfo procedure_database(SessionImpl& s) {
    std::optional<DatabaseInfo> db = s.engine().catalog().find(s.procedure_database());
    if (!db)
        throw err::unknown_database(s.procedure_database());
    return *db;
}

// sp_getapplock @Resource, @LockMode, @LockOwner = 'Session', @LockTimeout, @DbPrincipal.
std::int32_t sp_getapplock(SessionImpl& s, const std::vector<Param>& params, ResultSink& sink) {
    const std::optional<std::string> resource = text_argument(params, "@Resource", 0);
    const std::optional<std::string> mode = text_argument(params, "@LockMode", 1);
    if (!resource)
        throw missing_parameter("sp_getapplock", "@Resource");
    if (!mode)
        throw missing_parameter("sp_getapplock", "@LockMode");
    const std::string owner = text_argument(params, "@LockOwner", 2).value_or("Transaction");
    int timeout_ms = -1; // LOCK_TIMEOUT's default: wait for ever
    if (const Param* t = argument(params, "@LockTimeout", 3))
        if (const std::int64_t* i = std::get_if<std::int64_t>(&t->value))
            timeout_ms = static_cast<int>(*i);
    const bool exclusive = !iequals(*mode, "Shared") && !iequals(*mode, "IntentShared");
    if (!iequals(owner, "Session")) {
        if (!iequals(owner, "Transaction"))
            throw make_error(1002, 16, 1,
                             "Line 1: Specified owner name '" + owner +
                                 "' either does not exist or you do not have permission to use "
                                 "it.",
                             Abort::Statement);
        if (!s.in_transaction()) {
            sink.message(Message{1223, 16, 1,
                                 "Cannot obtain the application lock: the lock owner "
                                 "'Transaction' needs an open transaction.",
                                 "sp_getapplock", 1});
            return -999;
        }
        throw err::not_supported("sp_getapplock with @LockOwner = 'Transaction'");
    }
    // The resource name is compared as binary, and cut at 255 characters.
    const std::string name = resource->substr(0, 255);
    const AppLockResult r =
        s.engine().get_applock(procedure_database(s).id, name, s.spid(), exclusive, timeout_ms);
    return static_cast<std::int32_t>(r);
}

std::int32_t sp_releaseapplock(SessionImpl& s, const std::vector<Param>& params,
                               ResultSink& sink) {
    const std::optional<std::string> resource = text_argument(params, "@Resource", 0);
    if (!resource)
        throw missing_parameter("sp_releaseapplock", "@Resource");
    const std::string name = resource->substr(0, 255);
    if (s.engine().release_applock(procedure_database(s).id, name, s.spid()))
        return 0;
    sink.message(Message{1223, 16, 1,
                         "Cannot release the application lock (Database Principal: 'public', "
                         "Resource: '" +
                             name + "') because it is not currently held.",
                         "sp_releaseapplock", 1});
    return -999;
}

// Only database-level properties: every @level0type must be absent (NULL).
void require_database_level(const std::vector<Param>& params, std::string_view procedure) {
    const Param* level = argument(params, "@level0type", 2);
    if (level && !std::holds_alternative<Null>(level->value))
        throw err::not_supported(std::string(procedure) + " below the database level");
}

enum class PropertyChange { Add, Update, Drop };

ProcedureHandler property_procedure(PropertyChange change, std::string procedure) {
    return [change, procedure](SessionImpl& s, const std::vector<Param>& params,
                               ResultSink&) -> std::int32_t {
        const std::optional<std::string> name = text_argument(params, "@name", 0);
        if (!name)
            throw missing_parameter(procedure, "@name");
        require_database_level(params, procedure);
        const std::string value = text_argument(params, "@value", 1).value_or("");
        const DatabaseInfo db = procedure_database(s);
        if (db.read_only)
            throw err::read_only_database(db.name);
        Catalog& catalog = s.engine().catalog();
        bool done = false;
        switch (change) {
        case PropertyChange::Add:
            done = catalog.add_property(db.id, *name, value);
            if (!done)
                throw make_error(15233, 16, 1,
                                 "Property cannot be added. Property '" + *name +
                                     "' already exists for '" + db.name + "'.",
                                 Abort::Statement);
            break;
        case PropertyChange::Update:
        case PropertyChange::Drop:
            done = change == PropertyChange::Update ? catalog.update_property(db.id, *name, value)
                                                    : catalog.drop_property(db.id, *name);
            if (!done)
                throw make_error(15217, 16, 1,
                                 "Property cannot be updated or deleted. Property '" + *name +
                                     "' does not exist for '" + db.name + "'.",
                                 Abort::Statement);
            break;
        }
        return 0;
    };
}

CatalogView extended_properties_view() {
    CatalogView v;
    v.columns = {result_column("class", SqlType::TinyInt, 0, false),
                 result_column("class_desc", SqlType::NVarChar, 60),
                 result_column("major_id", SqlType::Int, 0, false),
                 result_column("minor_id", SqlType::Int, 0, false),
                 result_column("name", SqlType::NVarChar, 128, false),
                 result_column("value", SqlType::NVarChar, 4000)}; // sql_variant, here as text
    v.rows = [](SessionImpl& s, const DatabaseInfo& db) {
        std::vector<std::vector<Value>> rows;
        for (const auto& [name, value] : s.engine().catalog().properties(db.id))
            rows.push_back({Value(std::int64_t{0}), Value(std::string("DATABASE")),
                            Value(std::int64_t{0}), Value(std::int64_t{0}), Value(name),
                            Value(value)});
        return rows;
    };
    return v;
}

CatalogView sessions_view() {
    CatalogView v;
    v.columns = {result_column("session_id", SqlType::SmallInt, 0, false),
                 result_column("login_time", SqlType::DateTime, 0, false),
                 result_column("host_name", SqlType::NVarChar, 128),
                 result_column("program_name", SqlType::NVarChar, 128),
                 result_column("host_process_id", SqlType::Int),
                 result_column("client_version", SqlType::Int),
                 result_column("client_interface_name", SqlType::NVarChar, 32),
                 result_column("security_id", SqlType::VarBinary, 85, false),
                 result_column("login_name", SqlType::NVarChar, 128, false),
                 result_column("nt_domain", SqlType::NVarChar, 128),
                 result_column("nt_user_name", SqlType::NVarChar, 128),
                 result_column("status", SqlType::NVarChar, 30, false),
                 result_column("context_info", SqlType::VarBinary, 128),
                 result_column("cpu_time", SqlType::Int, 0, false),
                 result_column("memory_usage", SqlType::Int, 0, false),
                 result_column("total_scheduled_time", SqlType::Int, 0, false),
                 result_column("total_elapsed_time", SqlType::Int, 0, false),
                 result_column("endpoint_id", SqlType::Int, 0, false),
                 result_column("last_request_start_time", SqlType::DateTime, 0, false),
                 result_column("last_request_end_time", SqlType::DateTime),
                 result_column("reads", SqlType::BigInt, 0, false),
                 result_column("writes", SqlType::BigInt, 0, false),
                 result_column("logical_reads", SqlType::BigInt, 0, false),
                 result_column("is_user_process", SqlType::Bit, 0, false),
                 result_column("text_size", SqlType::Int, 0, false),
                 result_column("language", SqlType::NVarChar, 128),
                 result_column("date_format", SqlType::NVarChar, 3),
                 result_column("date_first", SqlType::SmallInt, 0, false),
                 result_column("quoted_identifier", SqlType::Bit, 0, false),
                 result_column("arithabort", SqlType::Bit, 0, false),
                 result_column("ansi_null_dflt_on", SqlType::Bit, 0, false),
                 result_column("ansi_defaults", SqlType::Bit, 0, false),
                 result_column("ansi_warnings", SqlType::Bit, 0, false),
                 result_column("ansi_padding", SqlType::Bit, 0, false),
                 result_column("ansi_nulls", SqlType::Bit, 0, false),
                 result_column("concat_null_yields_null", SqlType::Bit, 0, false),
                 result_column("transaction_isolation_level", SqlType::SmallInt, 0, false),
                 result_column("lock_timeout", SqlType::Int, 0, false),
                 result_column("deadlock_priority", SqlType::Int, 0, false),
                 result_column("row_count", SqlType::BigInt, 0, false),
                 result_column("prev_error", SqlType::Int, 0, false),
                 result_column("original_security_id", SqlType::VarBinary, 85, false),
                 result_column("original_login_name", SqlType::NVarChar, 128, false),
                 result_column("last_successful_logon", SqlType::DateTime),
                 result_column("last_unsuccessful_logon", SqlType::DateTime),
                 result_column("unsuccessful_logons", SqlType::BigInt),
                 result_column("group_id", SqlType::Int, 0, false),
                 result_column("database_id", SqlType::SmallInt, 0, false),
                 result_column("authenticating_database_id", SqlType::Int),
                 result_column("open_transaction_count", SqlType::Int, 0, false),
                 result_column("page_server_reads", SqlType::BigInt, 0, false)};
    v.rows = [](SessionImpl& s, const DatabaseInfo&) {
        std::vector<std::vector<Value>> rows;
        auto i = [](std::int64_t x) { return Value(x); };
        auto t = [](std::string x) { return Value(std::move(x)); };
        // Without VIEW SERVER STATE a login sees its own session only.
        const bool sees_all =
            has_server_permission(s.login(), "VIEW SERVER STATE").value_or(0) == 1;
        for (const SessionUse& u : s.engine().sessions()) {
            const bool self = u.spid == s.spid();
            if (!self && !sees_all)
                continue;
            const bool italian = u.language == kItalian;
            rows.push_back({i(u.spid),
                            t(u.login_time),
                            t(u.host_name),
                            t(u.program_name),
                            Null{},
                            i(7),
                            t(u.peer ? "ODBC" : ""),
                            Value(Blob{0x01}),
                            t(u.login_name),
                            t(""),
                            t(""),
                            t(self ? "running" : "sleeping"),
                            Null{},
                            i(0),
                            i(0),
                            i(0),
                            i(0),
                            i(4),
                            t(u.login_time),
                            Null{},
                            i(0),
                            i(0),
                            i(0),
                            i(1),
                            i(2147483647),
                            t(u.language),
                            t(italian ? "dmy" : "mdy"),
                            i(italian ? 1 : 7),
                            i(1),
                            i(1),
                            i(1),
                            i(0),
                            i(1),
                            i(1),
                            i(1),
                            i(1),
                            i(2),
                            i(-1),
                            i(0),
                            i(0),
                            i(0),
                            Value(Blob{0x01}),
                            t(u.login_name),
                            Null{},
                            Null{},
                            Null{},
                            i(2),
                            i(u.database_id),
                            i(1),
                            i(self && s.in_transaction() ? 1 : 0),
                            i(0)});
        }
        return rows;
    };
    return v;
}

// KILL session_id: the session's connection is closed and its transaction rolled back;
// the statement returns once it has ended.
bool kill_statement(StatementContext& c) {
    const std::vector<Token>& t = c.tokens;
    if (!t[c.begin].is("KILL"))
        return false;
    if (c.begin + 2 != c.end || t[c.begin + 1].kind != Tok::Number)
        throw err::syntax_near(c.begin + 1 < c.end ? t[c.begin + 1].text : "KILL");
    // ALTER ANY CONNECTION: sysadmin and processadmin have it.
    if (has_server_permission(c.session.login(), "ALTER ANY CONNECTION").value_or(0) != 1)
        throw make_error(6102, 14, 1, "User does not have permission to use the KILL statement.",
                         Abort::Statement);
    const std::int32_t spid = std::stoi(t[c.begin + 1].text);
    if (spid == c.session.spid())
        throw make_error(6104, 16, 1, "Cannot use KILL to kill your own process.",
                         Abort::Statement);
    EngineImpl& engine = c.session.engine();
    Peer* peer = nullptr;
    bool found = false;
    for (const SessionUse& u : engine.sessions())
        if (u.spid == spid) {
            found = true;
            peer = u.peer;
        }
    if (!found)
        throw make_error(6106, 16, 2,
                         "Process ID " + std::to_string(spid) + " is not an active process ID.",
                         Abort::Statement);
    if (!peer) {
        engine.end_detached_session(spid);
    } else {
        peer->disconnect();
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < give_up) {
            bool alive = false;
            for (const SessionUse& u : engine.sessions())
                alive = alive || u.spid == spid;
            if (!alive)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    c.sink.done(-1, false);
    return true;
}

} // namespace

void register_admin(Extensions& ext) {
    ext.add_procedure("sp_getapplock", sp_getapplock);
    ext.add_procedure("sp_releaseapplock", sp_releaseapplock);
    ext.add_procedure("sp_addextendedproperty",
                      property_procedure(PropertyChange::Add, "sp_addextendedproperty"));
    ext.add_procedure("sp_updateextendedproperty",
                      property_procedure(PropertyChange::Update, "sp_updateextendedproperty"));
    ext.add_procedure("sp_dropextendedproperty",
                      property_procedure(PropertyChange::Drop, "sp_dropextendedproperty"));
    ext.add_view("sys.extended_properties", extended_properties_view());
    ext.add_view("sys.dm_exec_sessions", sessions_view());
    ext.add_statement(kill_statement);
}

} // namespace standin
