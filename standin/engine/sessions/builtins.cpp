// The engine's own catalogue views and system procedures.
#include "catalogue/collations.h"
#include "engine_impl.h"
#include "base/errors.h"
#include "translation/schema.h"
#include "session.h"
#include "base/text_rules.h"
#include "base/types.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <regex>

namespace standin {
namespace {

Column sysname(std::string name, bool nullable = false) {
    return result_column(std::move(name), SqlType::NVarChar, 128, nullable);
}

const std::string kCollationName = "SQL_Latin1_General_CP1_CI_AS";

// One column of a view and its value for each database.
struct DatabaseField {
    Column column;
    std::function<Value(const DatabaseInfo&)> value;
};

DatabaseField bit(std::string name, std::function<bool(const DatabaseInfo&)> on = nullptr) {
    return {result_column(std::move(name), SqlType::Bit),
            [on](const DatabaseInfo& d) { return Value(std::int64_t{on && on(d) ? 1 : 0}); }};
}

DatabaseField fixed(Column c, Value v) {
    return {std::move(c), [v](const DatabaseInfo&) { return v; }};
}

Value number(std::int64_t v) {
    return Value(v);
}

bool is_msdb(const DatabaseInfo& d) {
    return d.id == 4;
}

// A database's Service Broker identifier: zeros for master and tempdb, as SQL Server shows
// them, and one of its own, lasting, for every other database.
std::string broker_guid(const DatabaseInfo& d) {
    if (d.id <= 2)
        return "00000000-0000-0000-0000-000000000000";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-B40C-4E6B-9F1A-%012X", static_cast<unsigned>(d.id),
                  static_cast<unsigned>(std::hash<std::string>{}(d.create_date) & 0xFFFFFFFFu));
    return buf;
}

// sys.databases with SQL Server 2022's columns, in its order and with its types.
const std::vector<DatabaseField>& database_fields() {
    const auto tiny = [](std::string name, std::int64_t v, bool nullable = true) {
        return fixed(result_column(std::move(name), SqlType::TinyInt, 0, nullable), number(v));
    };
    const auto desc = [](std::string name, std::string v) {
        return fixed(result_column(std::move(name), SqlType::NVarChar, 60), Value(std::move(v)));
    };
    const auto null_of = [](std::string name, SqlType type, int length = 0) {
        return fixed(result_column(std::move(name), type, length), Null{});
    };
    static const std::vector<DatabaseField> fields = {
        {sysname("name"), [](const DatabaseInfo& d) { return Value(d.name); }},
        {result_column("database_id", SqlType::Int, 0, false),
         [](const DatabaseInfo& d) { return number(d.id); }},
        null_of("source_database_id", SqlType::Int),
        fixed(result_column("owner_sid", SqlType::VarBinary, 85), Value(Blob{0x01})), // sa
        {result_column("create_date", SqlType::DateTime, 0, false),
         [](const DatabaseInfo& d) { return Value(d.create_date); }},
        tiny("compatibility_level", 160, false),
        fixed(sysname("collation_name", true), Value(kCollationName)),
        {result_column("user_access", SqlType::TinyInt),
         [](const DatabaseInfo& d) { return number(d.user_access); }},
        {result_column("user_access_desc", SqlType::NVarChar, 60),
         [](const DatabaseInfo& d) { return Value(user_access_desc(d.user_access)); }},
        bit("is_read_only", [](const DatabaseInfo& d) { return d.read_only; }),
        bit("is_auto_close_on"),
        bit("is_auto_shrink_on"),
        {result_column("state", SqlType::TinyInt),
         [](const DatabaseInfo& d) { return number(d.state); }},
        {result_column("state_desc", SqlType::NVarChar, 60),
         [](const DatabaseInfo& d) { return Value(state_desc(d.state)); }},
        bit("is_in_standby"),
        bit("is_cleanly_shutdown"),
        bit("is_supplemental_logging_enabled"),
        {result_column("snapshot_isolation_state", SqlType::TinyInt),
         [](const DatabaseInfo& d) { return number(is_msdb(d) ? 1 : 0); }},
        {result_column("snapshot_isolation_state_desc", SqlType::NVarChar, 60),
         [](const DatabaseInfo& d) { return Value(is_msdb(d) ? "ON" : "OFF"); }},
        bit("is_read_committed_snapshot_on"),
        tiny("recovery_model", 3),
        desc("recovery_model_desc", "SIMPLE"),
        tiny("page_verify_option", 2),
        desc("page_verify_option_desc", "CHECKSUM"),
        bit("is_auto_create_stats_on", [](const DatabaseInfo&) { return true; }),
        bit("is_auto_create_stats_incremental_on"),
        bit("is_auto_update_stats_on", [](const DatabaseInfo&) { return true; }),
        bit("is_auto_update_stats_async_on"),
        bit("is_ansi_null_default_on"),
        bit("is_ansi_nulls_on"),
        bit("is_ansi_padding_on"),
        bit("is_ansi_warnings_on"),
        bit("is_arithabort_on"),
        bit("is_concat_null_yields_null_on"),
        bit("is_numeric_roundabort_on"),
        bit("is_quoted_identifier_on"),
        bit("is_recursive_triggers_on"),
        bit("is_cursor_close_on_commit_on"),
        bit("is_local_cursor_default"),
        bit("is_fulltext_enabled", [](const DatabaseInfo&) { return true; }),
        bit("is_trustworthy_on", is_msdb),
        bit("is_db_chaining_on", [](const DatabaseInfo& d) { return d.id != 3 && d.id <= 4; }),
        bit("is_parameterization_forced"),
        bit("is_master_key_encrypted_by_server"),
        bit("is_query_store_on", [](const DatabaseInfo& d) { return d.id > 4; }),
        bit("is_published"),
        bit("is_subscribed"),
        bit("is_merge_published"),
        bit("is_distributor"),
        bit("is_sync_with_backup"),
        {result_column("service_broker_guid", SqlType::UniqueIdentifier),
         [](const DatabaseInfo& d) { return Value(broker_guid(d)); }},
        bit("is_broker_enabled", is_msdb),
        tiny("log_reuse_wait", 0),
        desc("log_reuse_wait_desc", "NOTHING"),
        bit("is_date_correlation_on"),
        bit("is_cdc_enabled"),
        bit("is_encrypted"),
        bit("is_honor_broker_priority_on"),
        null_of("replica_id", SqlType::UniqueIdentifier),
        null_of("group_database_id", SqlType::UniqueIdentifier),
        null_of("resource_pool_id", SqlType::Int),
        null_of("default_language_lcid", SqlType::SmallInt),
        null_of("default_language_name", SqlType::NVarChar, 128),
        null_of("default_fulltext_language_lcid", SqlType::Int),
        null_of("default_fulltext_language_name", SqlType::NVarChar, 128),
        null_of("is_nested_triggers_on", SqlType::Bit),
        null_of("is_transform_noise_words_on", SqlType::Bit),
        null_of("two_digit_year_cutoff", SqlType::SmallInt),
        tiny("containment", 0, false),
        desc("containment_desc", "NONE"),
        fixed(result_column("target_recovery_time_in_seconds", SqlType::Int), number(60)),
        fixed(result_column("delayed_durability", SqlType::Int), number(0)),
        desc("delayed_durability_desc", "DISABLED"),
        bit("is_memory_optimized_elevate_to_snapshot_on"),
        bit("is_federation_member"),
        bit("is_remote_data_archive_enabled"),
        bit("is_mixed_page_allocation_on", [](const DatabaseInfo& d) { return d.id <= 4; }),
        bit("is_temporal_history_retention_enabled", [](const DatabaseInfo&) { return true; }),
        fixed(result_column("catalog_collation_type", SqlType::Int, 0, false), number(0)),
        desc("catalog_collation_type_desc", "DATABASE_DEFAULT"),
        {result_column("physical_database_name", SqlType::NVarChar, 128),
         [](const DatabaseInfo& d) { return Value(d.name); }},
        bit("is_result_set_caching_on"),
        bit("is_accelerated_database_recovery_on"),
        bit("is_tempdb_spill_to_remote_store"),
        bit("is_stale_page_detection_on"),
        bit("is_memory_optimized_enabled", [](const DatabaseInfo&) { return true; }),
        bit("is_data_retention_enabled"),
        bit("is_ledger_on"),
        bit("is_change_feed_enabled"),
    };
    return fields;
}

CatalogView databases_view() {
    CatalogView v;
    for (const DatabaseField& f : database_fields())
        v.columns.push_back(f.column);
    v.rows = [](SessionImpl& s, const DatabaseInfo&) {
        std::vector<std::vector<Value>> rows;
        for (const DatabaseInfo& d : s.engine().catalog().list()) {
            std::vector<Value> row;
            row.reserve(database_fields().size());
            for (const DatabaseField& f : database_fields())
                row.push_back(f.column.name == "collation_name"
                                  ? Value(file_collation(s.engine().catalog().local_path(
                                                             d.data_file))
                                              .name)
                                  : f.value(d));
            rows.push_back(std::move(row));
        }
        return rows;
    };
    return v;
}

// sys.tables, or sys.objects (its tables and views) when tables_only is false.
// The SQLite schema of the database a view is read for: a three-part name
// ([db].INFORMATION_SCHEMA.COLUMNS) reads that database's tables, not the current one's.
std::string schema_of(SessionImpl& s, const DatabaseInfo& db) {
    if (iequals(db.name, s.current_database()))
        return "main";
    return s.schema_for(db.name).value_or("main");
}

CatalogView tables_view(bool tables_only) {
    CatalogView v;
    v.columns = object_columns();
    v.rows = [tables_only](SessionImpl& s, const DatabaseInfo& db) {
        std::vector<std::vector<Value>> rows;
        for (const ObjectEntry& o : list_tables(s.connection(), schema_of(s, db))) {
            if (o.is_view && tables_only)
                continue;
            rows.push_back({o.name, std::int64_t{o.object_id}, Null{}, std::int64_t{1},
                            std::int64_t{0}, o.is_view ? "V " : "U ",
                            o.is_view ? "VIEW" : "USER_TABLE", db.create_date, db.create_date,
                            std::int64_t{0}});
        }
        return rows;
    };
    return v;
}

CatalogView schema_tables_view() {
    CatalogView v;
    v.columns = {result_column("TABLE_CATALOG", SqlType::NVarChar, 128),
                 result_column("TABLE_SCHEMA", SqlType::NVarChar, 128), sysname("TABLE_NAME"),
                 result_column("TABLE_TYPE", SqlType::VarChar, 10)};
    v.rows = [](SessionImpl& s, const DatabaseInfo& db) {
        std::vector<std::vector<Value>> rows;
        for (const ObjectEntry& o : list_tables(s.connection(), schema_of(s, db)))
            rows.push_back({db.name, "dbo", o.name, o.is_view ? "VIEW" : "BASE TABLE"});
        return rows;
    };
    return v;
}

// A default as SQL Server's catalogue spells it: a number in two pairs of brackets, anything
// else in one ("((0))", "(getdate())"); Null without a default.
Value column_default(const ColumnInfo& c) {
    if (c.default_sql.empty())
        return Null{};
    if (!c.default_definition.empty())
        return c.default_definition;
    // A table made before the spelling was kept: its number defaults at least.
    std::string core = c.default_sql;
    while (core.size() >= 2 && core.front() == '(' && core.back() == ')')
        core = core.substr(1, core.size() - 2);
    static const std::regex number(R"(([+-]) ?(\d+\.?\d*|\.\d+)|(\d+\.?\d*|\.\d+))");
    std::smatch m;
    if (!std::regex_match(core, m, number))
        return "(" + core + ")";
    return "((" + (m[1].matched ? (m[1].str() == "-" ? "-" + m[2].str() : m[2].str()) : m[3].str()) +
           "))";
}

CatalogView schema_columns_view() {
    CatalogView v;
    v.columns = {result_column("TABLE_CATALOG", SqlType::NVarChar, 128),
                 result_column("TABLE_SCHEMA", SqlType::NVarChar, 128),
                 sysname("TABLE_NAME"),
                 sysname("COLUMN_NAME", true),
                 result_column("ORDINAL_POSITION", SqlType::Int),
                 result_column("IS_NULLABLE", SqlType::VarChar, 3),
                 result_column("DATA_TYPE", SqlType::NVarChar, 128),
                 result_column("CHARACTER_MAXIMUM_LENGTH", SqlType::Int),
                 result_column("NUMERIC_PRECISION", SqlType::TinyInt),
                 result_column("NUMERIC_SCALE", SqlType::Int),
                 result_column("COLUMN_DEFAULT", SqlType::NVarChar, 4000)};
    v.rows = [](SessionImpl& s, const DatabaseInfo& db) {
        std::vector<std::vector<Value>> rows;
        const std::string schema = schema_of(s, db);
        for (const ObjectEntry& o : list_tables(s.connection(), schema)) {
            std::optional<TableInfo> t = read_table(s.connection(), schema, o.name);
            if (!t)
                continue;
            std::int64_t pos = 0;
            for (const ColumnInfo& c : t->columns) {
                Value len, prec, scale; // Null unless the type has them
                if (is_text(c.type.type))
                    len = std::int64_t{c.type.length};
                if (c.type.type == SqlType::Decimal || c.type.type == SqlType::Numeric) {
                    prec = std::int64_t{c.type.precision};
                    scale = std::int64_t{c.type.scale};
                }
                rows.push_back({db.name, "dbo", t->name, c.name, ++pos, c.not_null ? "NO" : "YES",
                                type_name(c.type.type), len, prec, scale,
                                column_default(c)});
            }
        }
        return rows;
    };
    return v;
}

std::string text_of(const Value& v) {
    if (const std::string* s = std::get_if<std::string>(&v))
        return *s;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&v))
        return std::to_string(*i);
    return "";
}

const Param* find_arg(const std::vector<Param>& args, std::string_view name, std::size_t position) {
    for (const Param& p : args)
        if (iequals(p.name, name))
            return &p;
    std::size_t n = 0;
    for (const Param& p : args) {
        if (p.name.empty() && n++ == position)
            return &p;
    }
    return nullptr;
}

// sp_tables, as ODBC's SQLTables calls it: @table_name, @table_owner, @table_qualifier
// (patterns; the qualifier must be the current database) and @table_type, a list such as
// "'TABLE','VIEW'".
std::int32_t sp_tables(SessionImpl& s, const std::vector<Param>& args, ResultSink& sink) {
    auto arg = [&](std::string_view name, std::size_t pos) {
        const Param* p = find_arg(args, name, pos);
        return p && !std::holds_alternative<Null>(p->value)
                   ? std::optional<std::string>(text_of(p->value))
                   : std::nullopt;
    };
    std::optional<std::string> name = arg("@table_name", 0), owner = arg("@table_owner", 1),
                               qualifier = arg("@table_qualifier", 2),
                               types = arg("@table_type", 3);
    std::vector<Column> cols = {
        sysname("TABLE_QUALIFIER", true), sysname("TABLE_OWNER", true), sysname("TABLE_NAME", true),
        result_column("TABLE_TYPE", SqlType::VarChar, 32),
        result_column("REMARKS", SqlType::VarChar, 254)};
    std::vector<std::vector<Value>> rows;
    if (qualifier && *qualifier == "%" && name.value_or("").empty() && owner.value_or("").empty()) {
        for (const DatabaseInfo& d : s.engine().catalog().list())
            rows.push_back({d.name, Null{}, Null{}, Null{}, Null{}});
        s.send_result(cols, rows, sink);
        return 0;
    }
    const std::string& db = s.database_info().name;
    if (qualifier && !qualifier->empty() && !tsql_like(db, *qualifier))
        throw make_error(15250, 16, 1,
                         "The database name component of the object qualifier must be the name of "
                         "the current database.",
                         Abort::Statement);
    bool want_tables = true, want_views = true;
    if (types && !types->empty()) {
        std::string list = to_upper_ascii(*types);
        want_tables = list.find("'TABLE'") != std::string::npos || list.find("TABLE") == 0;
        want_views = list.find("VIEW") != std::string::npos;
    }
    for (const ObjectEntry& o : list_tables(s.connection(), "main")) {
        const std::string& table = o.name;
        bool is_view = o.is_view;
        if (is_view ? !want_views : !want_tables)
            continue;
        if (name && !name->empty() && !tsql_like(table, *name))
            continue;
        if (owner && !owner->empty() && !tsql_like("dbo", *owner))
            continue;
        rows.push_back({db, "dbo", table, is_view ? "VIEW" : "TABLE", Null{}});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        int c = std::get<std::string>(a[3]).compare(std::get<std::string>(b[3]));
        return c != 0 ? c < 0
                      : ci_as_compare(std::get<std::string>(a[2]), std::get<std::string>(b[2])) < 0;
    });
    s.send_result(cols, rows, sink);
    return 0;
}

} // namespace

std::vector<Column> object_columns() {
    return {sysname("name"),
            result_column("object_id", SqlType::Int, 0, false),
            result_column("principal_id", SqlType::Int),
            result_column("schema_id", SqlType::Int, 0, false),
            result_column("parent_object_id", SqlType::Int, 0, false),
            result_column("type", SqlType::Char, 2),
            result_column("type_desc", SqlType::NVarChar, 60),
            result_column("create_date", SqlType::DateTime, 0, false),
            result_column("modify_date", SqlType::DateTime, 0, false),
            result_column("is_ms_shipped", SqlType::Bit, 0, false)};
}

void register_builtins(Extensions& ext) {
    ext.add_view("sys.databases", databases_view());
    ext.add_view("dbo.sysdatabases", databases_view());
    ext.add_view("sys.tables", tables_view(true));
    ext.add_view("sys.objects", tables_view(false));
    ext.add_view("INFORMATION_SCHEMA.TABLES", schema_tables_view());
    ext.add_view("INFORMATION_SCHEMA.COLUMNS", schema_columns_view());
    ext.add_procedure("sp_tables", sp_tables);
    register_dm_views(ext);
    register_module_views(ext);
    register_key_views(ext);
}

std::optional<std::string> SessionImpl::catalog_view(std::string_view database,
                                                     std::string_view schema,
                                                     std::string_view view) {
    const CatalogView* v = engine_.extensions().view(schema, view);
    if (!v)
        return std::nullopt;
    DatabaseInfo db = db_;
    if (!database.empty()) {
        std::optional<DatabaseInfo> other = engine_.catalog().find(database);
        if (!other)
            return std::nullopt;
        db = *other;
    }
    std::string table = "standin$" + to_lower_ascii(std::string(schema) + "." + std::string(view));
    std::string q = "temp." + quote_ident(table);
    if (!views_made_.count(table)) {
        std::string sql = "CREATE TEMP TABLE IF NOT EXISTS " + quote_ident(table) + " (";
        for (std::size_t k = 0; k < v->columns.size(); ++k) {
            const Column& c = v->columns[k];
            sql += (k ? ", " : "") + quote_ident(c.name) + " " + sqlite_decltype(c.type);
            if (is_text(c.type.type))
                sql += " COLLATE " + std::string(kCollation);
        }
        exec_internal(sql + ")");
        views_made_.insert(table);
    }
    exec_internal("DELETE FROM " + q);
    std::vector<std::vector<Value>> rows = v->rows(*this, db);
    std::string insert = "INSERT INTO " + q + " VALUES (";
    for (std::size_t k = 0; k < v->columns.size(); ++k)
        insert += k ? ", ?" : "?";
    insert += ")";
    Stmt s;
    std::string msg;
    if (conn_.prepare(insert, s, &msg) != SQLITE_OK)
        throw err::internal(msg);
    for (const std::vector<Value>& r : rows) {
        sqlite3_reset(s.get());
        for (std::size_t k = 0; k < r.size(); ++k) {
            int at = static_cast<int>(k + 1);
            const Value& val = r[k];
            if (const std::int64_t* i = std::get_if<std::int64_t>(&val))
                sqlite3_bind_int64(s.get(), at, *i);
            else if (const double* d = std::get_if<double>(&val))
                sqlite3_bind_double(s.get(), at, *d);
            else if (const std::string* t = std::get_if<std::string>(&val))
                sqlite3_bind_text(s.get(), at, t->data(), static_cast<int>(t->size()),
                                  SQLITE_TRANSIENT);
            else if (const Blob* b = std::get_if<Blob>(&val))
                sqlite3_bind_blob(s.get(), at, b->data(), static_cast<int>(b->size()),
                                  SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(s.get(), at);
        }
        sqlite3_step(s.get());
    }
    return table;
}

} // namespace standin
