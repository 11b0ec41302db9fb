// Data statements through SQLite: binding, streaming the rows to the sink with SQL
// Server's column types, and SQLite's failures turned into SQL Server's errors.
#include "engine_impl.h"
#include "errors.h"
#include "session.h"
#include "types.h"

#include <cstring>

namespace standin {
namespace {

std::string after(const std::string& msg, std::string_view prefix) {
    std::size_t at = msg.find(prefix);
    return at == std::string::npos ? std::string() : msg.substr(at + prefix.size());
}

std::string last_part(std::string s) {
    std::size_t dot = s.rfind('.');
    return dot == std::string::npos ? s : s.substr(dot + 1);
}

TypeInfo type_of_value(sqlite3_stmt* s, int i) {
    TypeInfo t;
    switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER: {
        sqlite3_int64 v = sqlite3_column_int64(s, i);
        t.type = (v > 2147483647LL || v < -2147483648LL) ? SqlType::BigInt : SqlType::Int;
        break;
    }
    case SQLITE_FLOAT:
        t.type = SqlType::Float;
        break;
    case SQLITE_BLOB:
        t.type = SqlType::VarBinary;
        t.length = -1;
        break;
    case SQLITE_NULL:
        t.type = SqlType::Int;
        break;
    default:
        t.type = SqlType::NVarChar;
        t.length = sqlite3_column_bytes(s, i) > 8000 ? -1 : 4000;
        break;
    }
    return t;
}

Value read_value(sqlite3_stmt* s, int i, const TypeInfo& t) {
    int kind = sqlite3_column_type(s, i);
    if (kind == SQLITE_NULL)
        return Null{};
    if (is_text(t.type) || is_date(t.type)) {
        const unsigned char* p = sqlite3_column_text(s, i);
        return std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
    }
    switch (t.type) {
    case SqlType::Int:
    case SqlType::SmallInt:
    case SqlType::TinyInt:
    case SqlType::BigInt:
    case SqlType::Bit:
        return static_cast<std::int64_t>(
            kind == SQLITE_FLOAT ? static_cast<sqlite3_int64>(sqlite3_column_double(s, i))
                                 : sqlite3_column_int64(s, i));
    case SqlType::Float:
    case SqlType::Real:
    case SqlType::Money:
    case SqlType::SmallMoney:
    case SqlType::Decimal:
        return sqlite3_column_double(s, i);
    default: {
        const void* p = sqlite3_column_blob(s, i);
        const auto* b = static_cast<const std::uint8_t*>(p);
        return Blob(b, b + sqlite3_column_bytes(s, i));
    }
    }
}

void bind_value(sqlite3_stmt* s, int k, const Value& v) {
    if (const std::int64_t* i = std::get_if<std::int64_t>(&v))
        sqlite3_bind_int64(s, k, *i);
    else if (const double* d = std::get_if<double>(&v))
        sqlite3_bind_double(s, k, *d);
    else if (const std::string* t = std::get_if<std::string>(&v))
        sqlite3_bind_text(s, k, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
    else if (const Blob* b = std::get_if<Blob>(&v))
        sqlite3_bind_blob(s, k, b->data(), static_cast<int>(b->size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(s, k);
}

} // namespace

void SessionImpl::run_dml(std::size_t b, std::size_t e, ResultSink& sink) {
    Translated tr = translate_statement(*tokens_, b, e, *this);
    if (!tr.is_query)
        implicit_begin(sink);
    Stmt s;
    std::string msg;
    int rc = conn_.prepare(tr.sql, s, &msg);
    if (rc != SQLITE_OK) {
        detach_all();
        throw sqlite_error(rc, msg, &tr, tr.is_update);
    }
    bind_all(s.get());
    try {
        stream(s.get(), tr, sink);
    } catch (...) {
        s = Stmt();
        detach_all();
        throw;
    }
    s = Stmt();
    detach_all();
}

void SessionImpl::stream(sqlite3_stmt* s, const Translated& tr, ResultSink& sink) {
    ctx_.pending.reset();
    int rc = sqlite3_step(s);
    int n = sqlite3_column_count(s);
    std::int64_t count = 0;
    if (n > 0 && (rc == SQLITE_ROW || rc == SQLITE_DONE)) {
        std::vector<Column> cols(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            Column& c = cols[static_cast<std::size_t>(i)];
            const char* decl = sqlite3_column_decltype(s, i);
            std::optional<TypeInfo> type = decl ? parse_decltype(decl) : std::nullopt;
            bool named = decl != nullptr;
            if (static_cast<std::size_t>(i) < tr.hints.size()) {
                const ResultHint& h = tr.hints[static_cast<std::size_t>(i)];
                if (!type)
                    type = h.type;
                named = named || h.has_name;
            } else if (tr.hints.empty()) {
                named = true;
            }
            if (!type)
                type = rc == SQLITE_ROW ? type_of_value(s, i) : TypeInfo{SqlType::Int, 0, 0, 0};
            c.type = *type;
            c.name = named ? sqlite3_column_name(s, i) : "";
            const char* table = sqlite3_column_table_name(s, i);
            const char* origin = sqlite3_column_origin_name(s, i);
            if (table && origin) {
                int not_null = 0, pk = 0, autoinc = 0;
                if (sqlite3_table_column_metadata(conn_.get(), sqlite3_column_database_name(s, i),
                                                  table, origin, nullptr, nullptr, &not_null, &pk,
                                                  &autoinc) == SQLITE_OK)
                    c.nullable = !not_null && !(pk && autoinc);
            }
        }
        sink.columns(cols);
        std::vector<Value> row(static_cast<std::size_t>(n));
        while (rc == SQLITE_ROW) {
            for (int i = 0; i < n; ++i)
                row[static_cast<std::size_t>(i)] =
                    read_value(s, i, cols[static_cast<std::size_t>(i)].type);
            sink.row(row);
            ++count;
            if ((count & 255) == 0 && sink.cancelled())
                break;
            rc = sqlite3_step(s);
        }
    } else {
        while (rc == SQLITE_ROW)
            rc = sqlite3_step(s);
    }
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw sqlite_error(rc, sqlite3_errmsg(conn_.get()), &tr, tr.is_update);
    if (!tr.is_query)
        count = sqlite3_changes64(conn_.get());
    ctx_.rowcount = count;
    done(count, sink);
}

void SessionImpl::bind_all(sqlite3_stmt* s) {
    int n = sqlite3_bind_parameter_count(s);
    for (int k = 1; k <= n; ++k) {
        const char* name = sqlite3_bind_parameter_name(s, k);
        if (!name)
            continue;
        std::string key = to_lower_ascii(name);
        if (auto it = vars_.find(key); it != vars_.end()) {
            bind_value(s, k, it->second.value);
            continue;
        }
        bool bound = false;
        if (params_) {
            for (const Param& p : *params_) {
                if (iequals(p.name, name)) {
                    bind_value(s, k, p.value);
                    bound = true;
                    break;
                }
            }
        }
        if (!bound)
            throw err::must_declare(name);
    }
}

bool SessionImpl::eval_condition(std::size_t b, std::size_t e) {
    Translated tr = translate_condition(*tokens_, b, e, *this);
    Value v = eval_scalar(tr.sql);
    const std::int64_t* i = std::get_if<std::int64_t>(&v);
    return i && *i != 0;
}

Value SessionImpl::eval_scalar(const std::string& sql) {
    Stmt s;
    std::string msg;
    int rc = conn_.prepare(sql, s, &msg);
    if (rc != SQLITE_OK) {
        detach_all();
        throw sqlite_error(rc, msg, nullptr, false);
    }
    bind_all(s.get());
    ctx_.pending.reset();
    rc = sqlite3_step(s.get());
    Value v;
    if (rc == SQLITE_ROW) {
        TypeInfo t = type_of_value(s.get(), 0);
        v = read_value(s.get(), 0, t);
    } else if (rc != SQLITE_DONE) {
        std::string m = sqlite3_errmsg(conn_.get());
        s = Stmt();
        detach_all();
        throw sqlite_error(rc, m, nullptr, false);
    }
    s = Stmt();
    detach_all();
    return v;
}

void SessionImpl::exec_internal(const std::string& sql, const Translated* tr) {
    ctx_.pending.reset();
    char* msg = nullptr;
    int rc = sqlite3_exec(conn_.get(), sql.c_str(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        std::string m = msg ? msg : sqlite3_errstr(rc);
        sqlite3_free(msg);
        throw sqlite_error(sqlite3_extended_errcode(conn_.get()), m, tr, false);
    }
}

SqlError SessionImpl::sqlite_error(int rc, const std::string& msg, const Translated* tr,
                                   bool update) {
    if (ctx_.pending) {
        SqlError e = std::move(*ctx_.pending);
        ctx_.pending.reset();
        return e;
    }
    std::string object_prefix = db_.name + ".dbo.";
    switch (rc) {
    case SQLITE_CONSTRAINT_NOTNULL: {
        std::string what = after(msg, "NOT NULL constraint failed: ");
        std::size_t dot = what.find('.');
        return err::null_into_not_null(what.substr(dot + 1), object_prefix + what.substr(0, dot),
                                       update);
    }
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY: {
        std::string what = after(msg, "constraint failed: ");
        std::size_t dot = what.find('.');
        std::string table = what.substr(0, dot);
        return err::duplicate_key(rc == SQLITE_CONSTRAINT_PRIMARYKEY, "PK_" + table, "dbo." + table,
                                  "(?)");
    }
    case SQLITE_CONSTRAINT_CHECK:
        if (msg.find("standin$len") != std::string::npos)
            return err::truncation();
        return make_error(547, 16, 0, "The INSERT statement conflicted with the CHECK constraint.",
                          Abort::Statement);
    case SQLITE_BUSY_SNAPSHOT:
        return err::deadlock(ctx_.spid);
    case SQLITE_INTERRUPT:
        return make_error(0, 0, 0, "", Abort::Batch);
    default:
        break;
    }
    if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED)
        return err::lock_timeout();
    if (std::string n = after(msg, "no such table: "); !n.empty()) {
        if (tr)
            for (const TableRef& r : tr->tables)
                if (iequals(r.info.name, last_part(n)))
                    return err::invalid_object(r.display);
        return err::invalid_object(last_part(n));
    }
    if (std::string n = after(msg, "no such column: "); !n.empty())
        return err::invalid_column(last_part(n));
    if (std::string n = after(msg, "ambiguous column name: "); !n.empty())
        return make_error(209, 16, 1, "Ambiguous column name '" + last_part(n) + "'.",
                          Abort::Batch);
    if (std::string n = after(msg, "no such function: "); !n.empty())
        return make_error(195, 15, 10, "'" + n + "' is not a recognized built-in function name.",
                          Abort::Batch);
    if (msg.find("incomplete input") != std::string::npos)
        return err::syntax_near_end();
    if (std::string n = after(msg, "near \""); !n.empty())
        return err::syntax_near(n.substr(0, n.find('"')));
    if (msg.find("columns but") != std::string::npos &&
        msg.find("values were supplied") != std::string::npos)
        return err::insert_count_mismatch();
    if (std::size_t at = msg.find(" values for "); at != std::string::npos) {
        long values = std::atol(msg.c_str());
        long columns = std::atol(msg.c_str() + at + 12);
        return values > columns ? err::more_values_than_columns() : err::more_columns_than_values();
    }
    if (std::string n = after(msg, "table ");
        !n.empty() && msg.find("already exists") != std::string::npos)
        return err::object_exists(n.substr(0, n.find(' ')));
    if (std::string n = after(msg, "index ");
        !n.empty() && msg.find("already exists") != std::string::npos)
        return make_error(1913, 16, 1,
                          "The operation failed because an index or statistics with name '" +
                              n.substr(0, n.find(' ')) + "' already exists.",
                          Abort::Statement);
    if (msg.find("cannot start a transaction within a transaction") != std::string::npos)
        return err::internal(msg);
    return err::internal(msg);
}

void SessionImpl::detach_all() {
    if (attached_.empty() || conn_.in_transaction())
        return;
    for (const auto& [name, schema] : attached_) {
        std::string sql = "DETACH DATABASE " + quote_ident(schema);
        sqlite3_exec(conn_.get(), sql.c_str(), nullptr, nullptr, nullptr);
    }
    attached_.clear();
}

std::optional<std::string> SessionImpl::schema_for(std::string_view database) {
    if (database.empty() || iequals(database, db_.name))
        return std::string("main");
    std::optional<DatabaseInfo> db = engine_.catalog().find(database);
    if (!db)
        return std::nullopt;
    if (db->id == db_.id)
        return std::string("main");
    std::string key = to_lower_ascii(db->name);
    if (auto it = attached_.find(key); it != attached_.end())
        return it->second;
    if (conn_.in_transaction())
        throw err::not_supported("A reference to another database inside a transaction");
    std::string schema = "db" + std::to_string(db->id);
    std::string path = engine_.catalog().data_path(*db).string();
    std::string sql = "ATTACH DATABASE " + quote_string(path) + " AS " + quote_ident(schema);
    exec_internal(sql);
    attached_[key] = schema;
    return schema;
}

std::optional<TableInfo> SessionImpl::table(std::string_view schema, std::string_view name) {
    return read_table(conn_.get(), schema, name);
}

void SessionImpl::send_result(const std::vector<Column>& cols,
                              const std::vector<std::vector<Value>>& rows, ResultSink& sink) {
    sink.columns(cols);
    for (const std::vector<Value>& r : rows)
        sink.row(r);
    ctx_.rowcount = static_cast<std::int64_t>(rows.size());
    done(static_cast<std::int64_t>(rows.size()), sink);
}

} // namespace standin
