// Data statements through SQLite: binding, streaming the rows to the sink with SQL
// Server's column types, and SQLite's failures turned into SQL Server's errors.
#include "engine_impl.h"
#include "base/errors.h"
#include "translation/reading_order.h"
#include "session.h"
#include "base/text_rules.h"
#include "base/types.h"

#include <algorithm>
#include <cstring>

namespace standin {
namespace {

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
    if (is_text(t.type) || is_date(t.type) || t.type == SqlType::UniqueIdentifier) {
        const unsigned char* p = sqlite3_column_text(s, i);
        std::string text(reinterpret_cast<const char*>(p),
                         static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
        // char(n) and nchar(n) come back blank-padded to their length, as SQL Server keeps them.
        if ((t.type == SqlType::Char || t.type == SqlType::NChar) && t.length > 0) {
            std::size_t have = utf8_length(text);
            if (have < static_cast<std::size_t>(t.length))
                text.append(static_cast<std::size_t>(t.length) - have, ' ');
        }
        return text;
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
        return sqlite3_column_double(s, i);
    case SqlType::Decimal:
    case SqlType::Numeric: // whole numbers stay exact (the LSNs of numeric(25,0))
        if (kind == SQLITE_INTEGER)
            return static_cast<std::int64_t>(sqlite3_column_int64(s, i));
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

std::int64_t SessionImpl::schema_version() {
    if (!schema_version_stmt_ &&
        conn_.prepare("PRAGMA schema_version", schema_version_stmt_, nullptr) != SQLITE_OK)
        return -1;
    sqlite3_stmt* s = schema_version_stmt_.get();
    std::int64_t v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_reset(s);
    return v;
}

// What a statement's translation depends on besides its text.
std::string SessionImpl::cache_key(std::size_t b, std::size_t e) const {
    const std::vector<Token>& t = *tokens_;
    std::size_t from = t[b].offset, to = t[e].offset;
    std::string key(batch_text_.substr(from, to - from));
    key += '\x01' + date_order_name(ctx_.order) + '\x01' + identity_insert_;
    if (params_)
        for (const Param& p : *params_)
            key += '\x01' + p.name + ':' + std::to_string(static_cast<int>(p.type.type));
    return key;
}

void SessionImpl::run_dml(std::size_t b, std::size_t e, ResultSink& sink) {
    refresh_snapshot();
    std::string key = vars_.empty() ? cache_key(b, e) : std::string();
    std::int64_t version = key.empty() ? -1 : schema_version();
    // A database that has become read-only since must see its writes compiled again.
    if (const std::uint64_t updates = engine_.catalog().updates();
        updates != cached_catalog_updates_) {
        cached_.clear();
        cached_catalog_updates_ = updates;
    }
    auto hit = key.empty() ? cached_.end() : cached_.find(key);
    if (hit != cached_.end() && hit->second.schema_version == version && version >= 0) {
        Cached& c = hit->second;
        if (!c.tr.is_query)
            implicit_begin(sink);
        sqlite3_stmt* s = c.stmt.get();
        sqlite3_clear_bindings(s);
        try {
            bind_all(s);
            stream(s, c.tr, sink);
        } catch (...) {
            sqlite3_reset(s);
            throw;
        }
        sqlite3_reset(s);
        return;
    }
    Translated tr = translate_statement(*tokens_, b, e, *this);
    if (!tr.is_query)
        implicit_begin(sink);
    Stmt s;
    std::string msg;
    int rc = SQLITE_ERROR;
    // A view has no row ids of its own: a statement that reads one keeps its text.
    const bool reads_views = std::any_of(tr.tables.begin(), tr.tables.end(),
                                         [](const TableRef& r) { return r.info.is_view; });
    // Numbered as stored, unless the rows are shuffled: then they keep the order drawn.
    if (std::optional<std::string> faster =
            reads_views || shuffled() ? std::nullopt : number_by_row_id(tr.sql))
        rc = conn_.prepare(*faster, s, nullptr);
    if (rc != SQLITE_OK)
        rc = conn_.prepare(tr.sql, s, &msg);
    if (rc != SQLITE_OK) {
        detach_all();
        throw sqlite_error(rc, msg, &tr, tr.is_update);
    }
    bool cacheable =
        !key.empty() && key.size() <= kCachedTextLimit && version >= 0 && attached_.empty();
    for (const TableRef& r : tr.tables)
        cacheable = cacheable && r.schema == "main";
    try {
        bind_all(s.get());
        stream(s.get(), tr, sink);
    } catch (...) {
        s = Stmt();
        detach_all();
        throw;
    }
    detach_all();
    if (cacheable) {
        sqlite3_reset(s.get());
        if (cached_.size() > 1024)
            cached_.clear();
        cached_[key] = Cached{std::move(tr), std::move(s), version};
    }
}

// SQL Server's default READ COMMITTED shows each statement the rows committed before it,
// where SQLite keeps a transaction on the snapshot of its first read. A transaction that
// has only read so far therefore starts again from the newest snapshot before each
// statement; one that has written holds the write lock, so nobody can commit meanwhile.
void SessionImpl::refresh_snapshot() {
    if (!in_transaction() || !savepoints_.empty())
        return;
    sqlite3* db = conn_.get();
    if (sqlite3_txn_state(db, "main") != SQLITE_TXN_READ ||
        sqlite3_txn_state(db, "temp") == SQLITE_TXN_WRITE)
        return;
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
}

// The same when another session commits between a statement's read and its first write.
int SessionImpl::first_step(sqlite3_stmt* s) {
    int rc = sqlite3_step(s);
    for (int retry = 0; rc == SQLITE_BUSY_SNAPSHOT && retry < 3; ++retry) {
        sqlite3* db = conn_.get();
        if (sqlite3_txn_state(db, "main") == SQLITE_TXN_WRITE ||
            sqlite3_txn_state(db, "temp") == SQLITE_TXN_WRITE)
            break;
        sqlite3_reset(s);
        if (in_transaction()) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        }
        rc = sqlite3_step(s);
    }
    return rc;
}

namespace {

// Lets a long statement stop when the client sends an attention.
int check_cancel(void* sink) {
    return static_cast<ResultSink*>(sink)->cancelled() ? 1 : 0;
}

struct CancelWatch {
    CancelWatch(sqlite3* db, ResultSink& sink) : db_(db) {
        sqlite3_progress_handler(db_, 100000, check_cancel, &sink);
    }
    ~CancelWatch() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;
    sqlite3* db_;
};

} // namespace

void SessionImpl::stream(sqlite3_stmt* s, const Translated& tr, ResultSink& sink) {
    CancelWatch watch(conn_.get(), sink);
    ctx_.pending.reset();
    // A statement that writes a table with triggers fires them once it is over.
    std::optional<TriggerRun> triggers;
    if (!tr.is_query && tr.target >= 0 && !firing_) {
        const TableRef& target = tr.tables[static_cast<std::size_t>(tr.target)];
        const char event = tr.is_insert ? 'I' : tr.is_update ? 'U' : 'D';
        if (target.schema == "main" && !target.info.is_view)
            if (std::vector<TriggerBody> bodies = triggers_for(target.info.name, event);
                !bodies.empty())
                triggers.emplace(*this, target.info, event, std::move(bodies));
    }
    int rc = first_step(s);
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
    if (triggers) {
        sqlite3_reset(s); // the statement is over before its triggers run
        triggers->fire(sink);
    }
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

bool SessionImpl::is_assignment_select(std::size_t b, std::size_t e) const {
    const std::vector<Token>& t = *tokens_;
    std::size_t i = b + 1;
    if (i < e && (t[i].is("DISTINCT") || t[i].is("ALL")))
        ++i;
    if (i < e && t[i].is("TOP")) {
        ++i;
        if (i < e && t[i].is_symbol("(")) {
            int depth = 0;
            for (; i < e; ++i) {
                if (t[i].is_symbol("("))
                    ++depth;
                else if (t[i].is_symbol(")") && --depth == 0)
                    break;
            }
        }
        ++i;
    }
    return i + 1 < e && t[i].kind == Tok::Variable && t[i + 1].is_symbol("=");
}

// SELECT @a = x, @b = y FROM ...: the statement runs with the assignments taken out of its
// select list, and each variable takes its value from every row in turn, so the last row's
// stays; without rows the variables keep theirs. No rows go to the client.
void SessionImpl::assign_from_select(std::size_t b, std::size_t e, ResultSink& sink) {
    const std::vector<Token>& t = *tokens_;
    std::vector<Token> query;
    std::vector<std::string> targets;
    int depth = 0;
    bool in_list = true, item_start = true;
    for (std::size_t i = b; i < e; ++i) {
        const Token& tok = t[i];
        if (tok.is_symbol("("))
            ++depth;
        else if (tok.is_symbol(")"))
            --depth;
        if (in_list && depth == 0 && i > b &&
            (tok.is("FROM") || tok.is("WHERE") || tok.is("GROUP") || tok.is("ORDER") ||
             tok.is("HAVING") || tok.is("UNION") || tok.is("OPTION")))
            in_list = false;
        if (in_list && depth == 0 && item_start && i > b && !tok.is("TOP") &&
            !tok.is("DISTINCT") && !tok.is("ALL")) {
            if (!(tok.kind == Tok::Variable && i + 1 < e && t[i + 1].is_symbol("=")))
                throw make_error(141, 15, 1,
                                 "A SELECT statement that assigns a value to a variable must not "
                                 "be combined with data-retrieval operations.",
                                 Abort::Batch);
            std::string name = to_lower_ascii(tok.text);
            if (!vars_.count(name))
                throw err::must_declare(tok.text);
            targets.push_back(name);
            item_start = false;
            ++i; // the "="
            continue;
        }
        if (in_list && depth == 0 && tok.is_symbol(","))
            item_start = true;
        if (in_list && i > b && tok.is("TOP")) {
            // TOP n / TOP (n): copied as it is, the list starts after it.
            query.push_back(tok);
            ++i;
            if (t[i].is_symbol("(")) {
                int d = 0;
                for (; i < e; ++i) {
                    query.push_back(t[i]);
                    if (t[i].is_symbol("("))
                        ++d;
                    else if (t[i].is_symbol(")") && --d == 0)
                        break;
                }
            } else {
                query.push_back(t[i]);
            }
            continue;
        }
        query.push_back(tok);
    }
    Token end;
    end.kind = Tok::End;
    end.offset = t[e].offset;
    query.push_back(end);

    refresh_snapshot();
    Translated tr = translate_statement(query, 0, query.size() - 1, *this);
    Stmt s;
    std::string msg;
    int rc = conn_.prepare(tr.sql, s, &msg);
    if (rc != SQLITE_OK) {
        detach_all();
        throw sqlite_error(rc, msg, &tr, false);
    }
    std::int64_t count = 0;
    try {
        CancelWatch watch(conn_.get(), sink);
        bind_all(s.get());
        ctx_.pending.reset();
        rc = first_step(s.get());
        while (rc == SQLITE_ROW) {
            int n = sqlite3_column_count(s.get());
            for (int k = 0; k < n && static_cast<std::size_t>(k) < targets.size(); ++k) {
                TypeInfo type = type_of_value(s.get(), k);
                vars_[targets[static_cast<std::size_t>(k)]].value = read_value(s.get(), k, type);
            }
            ++count;
            rc = sqlite3_step(s.get());
        }
        if (rc != SQLITE_DONE)
            throw sqlite_error(rc, sqlite3_errmsg(conn_.get()), &tr, false);
    } catch (...) {
        s = Stmt();
        detach_all();
        throw;
    }
    s = Stmt();
    detach_all();
    ctx_.rowcount = count;
    done(count, sink);
}

bool SessionImpl::eval_condition(std::size_t b, std::size_t e) {
    Translated tr = translate_condition(*tokens_, b, e, *this);
    Value v = eval_scalar(tr.sql);
    const std::int64_t* i = std::get_if<std::int64_t>(&v);
    return i && *i != 0;
}

Value SessionImpl::eval_scalar(const std::string& sql) {
    refresh_snapshot();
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
    // SQLite attaches inside a transaction too: the other database then belongs to the
    // transaction, and is detached when the transaction ends.
    engine_.check_access(*db, ctx_.spid);
    std::string schema = "db" + std::to_string(db->id);
    std::string path = engine_.catalog().data_path(*db).string();
    std::string sql = "ATTACH DATABASE " + quote_string(path) + " AS " + quote_ident(schema);
    exec_internal(sql);
    attached_[key] = schema;
    exec_internal("PRAGMA " + quote_ident(schema) + ".cache_size=" +
                  std::to_string(cache_size_for(path)));
    return schema;
}

std::optional<TableInfo> SessionImpl::table(std::string_view schema, std::string_view name) {
    if (schema != "main")
        return read_table(conn_.get(), schema, name);
    std::int64_t version = schema_version();
    std::string key = to_lower_ascii(name);
    if (auto it = tables_.find(key);
        it != tables_.end() && it->second.schema_version == version && version >= 0)
        return it->second.info;
    std::optional<TableInfo> info = read_table(conn_.get(), schema, name);
    if (tables_.size() > 1024)
        tables_.clear();
    tables_[key] = Known{info, version};
    return info;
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
