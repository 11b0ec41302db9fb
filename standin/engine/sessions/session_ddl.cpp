// CREATE/DROP DATABASE, and the table and index statements, run by the session.
#include "catalogue/collations.h"
#include "translation/ddl.h"
#include "engine_impl.h"
#include "base/errors.h"
#include "catalogue/paths.h"
#include "session.h"

#include <fstream>
#include <system_error>

namespace standin {
namespace {

bool bad_file_name(std::string_view name) {
    for (unsigned char c : name)
        if (c < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
            c == '<' || c == '>' || c == '|')
            return true;
    return name.empty() || name == "." || name == "..";
}

void remove_database_files(const std::filesystem::path& data, const std::filesystem::path& log) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(data.string() + suffix, ec);
    std::filesystem::remove(log, ec);
}

} // namespace

namespace {

// One file of CREATE DATABASE ... ON / LOG ON: ( NAME = logical, FILENAME = 'path' [, SIZE
// = ..., MAXSIZE = ..., FILEGROWTH = ...] ). The sizes mean nothing here.
struct FileSpec {
    std::string logical;
    std::string physical;
};

std::size_t file_spec(const std::vector<Token>& t, std::size_t k, std::size_t e, FileSpec& out) {
    if (k >= e || !t[k].is_symbol("("))
        throw k < e ? err::syntax_near(t[k].text) : err::syntax_near_end();
    ++k;
    while (k < e && !t[k].is_symbol(")")) {
        const Token& key = t[k];
        if (k + 2 >= e || !t[k + 1].is_symbol("="))
            throw err::syntax_near(key.text);
        const Token& value = t[k + 2];
        if (key.is("NAME")) {
            if (!value.is_name() && value.kind != Tok::String && value.kind != Tok::NString)
                throw err::syntax_near(value.text);
            out.logical = value.text;
        } else if (key.is("FILENAME")) {
            if (value.kind != Tok::String && value.kind != Tok::NString)
                throw err::syntax_near(value.text);
            out.physical = value.text;
        }
        k += 3;
        // SIZE = 8MB, FILEGROWTH = 10% and the like: the unit or sign follows the number.
        while (k < e && !t[k].is_symbol(",") && !t[k].is_symbol(")"))
            ++k;
        if (k < e && t[k].is_symbol(","))
            ++k;
    }
    if (k >= e)
        throw err::syntax_near_end();
    if (out.logical.empty() || out.physical.empty())
        throw err::syntax_near(")");
    return k + 1;
}

// The list after ON or LOG ON: file specifications separated by ",", up to a word that
// starts the next clause (LOG, COLLATE, WITH, FOR) or the end.
std::size_t file_list(const std::vector<Token>& t, std::size_t k, std::size_t e,
                      std::vector<FileSpec>& out) {
    while (true) {
        if (k < e && t[k].is("PRIMARY"))
            ++k;
        if (k < e && t[k].is("FILEGROUP"))
            throw err::not_supported("CREATE DATABASE with filegroups");
        FileSpec f;
        k = file_spec(t, k, e, f);
        out.push_back(std::move(f));
        if (k < e && t[k].is_symbol(",")) {
            ++k;
            continue;
        }
        return k;
    }
}

} // namespace

void SessionImpl::create_database(std::size_t b, std::size_t e, ResultSink& sink) {
    const std::vector<Token>& t = *tokens_;
    if (b + 2 >= e + 1 || !t[b + 2].is_name())
        throw err::syntax_near(t[b + 2].text);
    std::string name = t[b + 2].text; // at most 128 characters: the batch checked it
    std::vector<FileSpec> data_files;
    std::vector<FileSpec> log_files;
    std::size_t k = b + 3;
    if (k < e && t[k].is("ON"))
        k = file_list(t, k + 1, e, data_files);
    if (k + 1 < e && t[k].is("LOG") && t[k + 1].is("ON"))
        k = file_list(t, k + 2, e, log_files);
    DatabaseCollation collation = server_collation();
    if (k < e && t[k].is("COLLATE")) {
        const std::optional<DatabaseCollation> named =
            k + 1 < e ? find_collation(t[k + 1].text) : std::nullopt;
        if (!named)
            throw make_error(448, 16, 1,
                             "Invalid collation '" + (k + 1 < e ? t[k + 1].text : "") + "'.",
                             Abort::Statement);
        collation = *named;
        k += 2;
    }
    if (k < e)
        throw err::syntax_near(t[k].text);
    if (in_transaction())
        throw make_error(
            226, 16, 6, "CREATE DATABASE statement not allowed within multi-statement transaction.",
            Abort::Statement);
    if (has_server_permission(*login_, "CREATE ANY DATABASE").value_or(0) != 1)
        throw make_error(262, 14, 1, "CREATE DATABASE permission denied in database 'master'.",
                         Abort::Statement);
    Catalog& cat = engine_.catalog();
    if (cat.find(name))
        throw err::database_exists(name);
    DatabaseInfo info;
    info.name = name;
    info.data_file = Catalog::default_data_file(name);
    info.log_file = Catalog::default_log_file(name);
    info.data_logical = name;
    info.log_logical = name + "_log";
    if (!data_files.empty()) {
        info.data_logical = data_files.front().logical;
        info.data_file = data_files.front().physical;
    }
    if (!log_files.empty()) {
        info.log_logical = log_files.front().logical;
        info.log_file = log_files.front().physical;
    }
    for (std::size_t i = 1; i < data_files.size(); ++i)
        info.extra_files.push_back({'D', data_files[i].logical, data_files[i].physical});
    for (std::size_t i = 1; i < log_files.size(); ++i)
        info.extra_files.push_back({'L', log_files[i].logical, log_files[i].physical});
    auto refuse = [&](std::int32_t number, const std::string& text) {
        Message m = make_error(number, 16, 1, text, Abort::Statement).message;
        m.line = t[b].line;
        sink.message(m);
        throw make_error(1802, 16, 4,
                         "CREATE DATABASE failed. Some file names listed could not be created. "
                         "Check related errors.",
                         Abort::Statement);
    };
    if (bad_file_name(name) && data_files.empty())
        refuse(5133, "Directory lookup for the file \"" + info.data_file +
                         "\" failed with the operating system error 123(The filename, directory "
                         "name, or volume label syntax is incorrect.).");
    // Every file: its server path, its place here, its logical name.
    std::vector<std::pair<std::string, std::filesystem::path>> files;
    std::vector<std::string> logical_names{info.data_logical, info.log_logical};
    files.emplace_back(info.data_file, cat.local_path(info.data_file));
    files.emplace_back(info.log_file, cat.local_path(info.log_file));
    for (const ExtraFile& f : info.extra_files) {
        files.emplace_back(f.physical, cat.local_path(f.physical));
        logical_names.push_back(f.logical);
    }
    for (std::size_t i = 0; i < logical_names.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (iequals(logical_names[i], logical_names[j]))
                throw make_error(1828, 16, 1,
                                 "The logical file name \"" + logical_names[i] +
                                     "\" is already in use. Choose a different name.",
                                 Abort::Statement);
    std::error_code ec;
    const bool default_places = data_files.empty() && log_files.empty();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& [shown, local] = files[i];
        for (std::size_t j = 0; j < i; ++j)
            if (files[j].second.lexically_normal() == local.lexically_normal())
                refuse(1802, "CREATE DATABASE failed. The file '" + shown +
                                 "' is listed more than once.");
        if (std::filesystem::exists(local, ec))
            refuse(5170, "Cannot create file '" + shown +
                             "' because it already exists. Change the file path or the file "
                             "name, and retry the operation.");
        // The instance's own data folder is there on every installation.
        if (shown.size() >= kDefaultDataFolder.size() &&
            iequals(std::string_view(shown).substr(0, kDefaultDataFolder.size()),
                    kDefaultDataFolder))
            std::filesystem::create_directories(local.parent_path(), ec);
        if (!default_places && !std::filesystem::is_directory(local.parent_path(), ec))
            refuse(5133, "Directory lookup for the file \"" + shown +
                             "\" failed with the operating system error 3(The system cannot "
                             "find the path specified.).");
    }
    std::filesystem::create_directories(files.front().second.parent_path(), ec);
    try {
        // The collation lives in the database's own file, and goes wherever its backup goes.
        store_collation(Db::open(files.front().second, true, nullptr).get(), "main", collation);
        for (std::size_t i = 1; i < files.size(); ++i)
            std::ofstream(files[i].second, std::ios::binary).put('\0');
        cat.add(info);
    } catch (...) {
        remove_database_files(files.front().second, files[1].second);
        for (std::size_t i = 2; i < files.size(); ++i)
            std::filesystem::remove(files[i].second, ec);
        throw;
    }
    ctx_.rowcount = 0;
    sink.done(-1, false);
}

void SessionImpl::drop_database(std::size_t b, std::size_t e, ResultSink& sink) {
    const std::vector<Token>& t = *tokens_;
    std::size_t k = b + 2;
    bool if_exists = false;
    if (t[k].is("IF") && t[k + 1].is("EXISTS")) {
        if_exists = true;
        k += 2;
    }
    Catalog& cat = engine_.catalog();
    for (; k < e; ++k) {
        if (t[k].is_symbol(","))
            continue;
        if (!t[k].is_name())
            throw err::syntax_near(t[k].text);
        std::optional<DatabaseInfo> db = cat.find(t[k].text);
        if (db && has_database_permission(*login_, "CONTROL").value_or(0) != 1 &&
            has_server_permission(*login_, "ALTER ANY DATABASE").value_or(0) != 1)
            throw err::cannot_drop_database(t[k].text);
        if (!db) {
            if (if_exists)
                continue;
            throw err::cannot_drop_database(t[k].text);
        }
        if (db->id <= 4)
            throw make_error(3708, 16, 1,
                             "Cannot drop the database '" + db->name +
                                 "' because it is a system database.",
                             Abort::Statement);
        if (db->id == db_.id || !engine_.sessions_using(db->id, ctx_.spid).empty())
            throw err::database_in_use(db->name);
        std::filesystem::path data = cat.data_path(*db);
        std::filesystem::path log = cat.local_path(db->log_file);
        cat.remove(db->id);
        remove_database_files(data, log);
        for (const ExtraFile& f : db->extra_files) {
            std::error_code ec;
            std::filesystem::remove(cat.local_path(f.physical), ec);
        }
    }
    ctx_.rowcount = 0;
    sink.done(-1, false);
}

// A unique index's key triggers, made last, would fire first (SQLite fires a table's newest
// trigger first): the table's other checks are made again after them, in their own order,
// so that a row's conversions, NOT NULL columns and earlier keys are checked before it.
void SessionImpl::remake_triggers_after(DdlPlan& plan) {
    const std::string master =
        plan.schema == "temp" ? "temp.sqlite_master" : quote_ident(plan.schema) + ".sqlite_master";
    Stmt s;
    if (conn_.prepare("SELECT name, sql FROM " + master +
                          " WHERE type = 'trigger' AND tbl_name = ?1 AND "
                          "substr(name, 1, 8) = 'standin$' ORDER BY rowid",
                      s, nullptr) != SQLITE_OK)
        return;
    sqlite3_bind_text(s.get(), 1, plan.table.c_str(), -1, SQLITE_TRANSIENT);
    const std::string on =
        plan.schema == "main" || plan.schema == "temp" ? "" : quote_ident(plan.schema) + ".";
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        std::string name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
        std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
        constexpr std::string_view kCreate = "CREATE TRIGGER ";
        if (!sql.starts_with(kCreate))
            continue;
        plan.statements.push_back("DROP TRIGGER " + on + quote_ident(name));
        plan.statements.push_back(std::string(kCreate) + on + sql.substr(kCreate.size()));
    }
}

void SessionImpl::run_ddl(std::size_t b, std::size_t e, ResultSink& sink) {
    const std::vector<Token>& t = *tokens_;
    const Token& first = t[b];
    const Token& second = t[b + 1];
    implicit_begin(sink);
    std::vector<std::string> statements;
    if (first.is("CREATE") && second.is("TABLE")) {
        statements = plan_create_table(t, b, e, *this).statements;
    } else if (first.is("CREATE") && (second.is("INDEX") || second.is("UNIQUE") ||
                                      second.is("CLUSTERED") || second.is("NONCLUSTERED"))) {
        DdlPlan plan = plan_create_index(t, b, e, *this);
        if (plan.statements.size() > 1)
            remake_triggers_after(plan);
        statements = std::move(plan.statements);
    } else if (first.is("CREATE") && second.is("VIEW")) {
        std::size_t as = b + 3;
        while (as < e && !t[as].is("AS"))
            ++as;
        if (as >= e)
            throw err::syntax_near_end();
        std::string name = t[as - 1].text;
        if (table("main", name))
            throw err::object_exists(name);
        statements.push_back("CREATE VIEW " + quote_ident(name) + " AS " +
                             translate_statement(t, as + 1, e, *this).sql);
    } else if (first.is("DROP") && (second.is("TABLE") || second.is("VIEW"))) {
        std::size_t k = b + 2;
        bool if_exists = t[k].is("IF") && t[k + 1].is("EXISTS");
        if (if_exists)
            k += 2;
        while (k < e) {
            if (t[k].is_symbol(",")) {
                ++k;
                continue;
            }
            std::vector<std::string> parts{t[k].text};
            std::string display = t[k].text;
            ++k;
            while (k < e && t[k].is_symbol(".")) {
                parts.push_back(t[k + 1].is_name() ? t[k + 1].text : "");
                display += "." + parts.back();
                k += t[k + 1].is_name() ? 2 : 1;
            }
            bool temp = parts.back().starts_with("#");
            std::optional<std::string> schema = temp
                                                    ? std::optional<std::string>("temp")
                                                    : schema_for(parts.size() == 3 ? parts[0] : "");
            std::optional<TableInfo> info = schema ? table(*schema, parts.back()) : std::nullopt;
            if (!info || info->is_view != second.is("VIEW")) {
                if (if_exists)
                    continue;
                if (second.is("VIEW"))
                    throw make_error(
                        3701, 11, 5,
                        "Cannot drop the view '" + display +
                            "', because it does not exist or you do not have permission.",
                        Abort::Statement);
                throw err::cannot_drop_table(display);
            }
            std::string on = *schema == "main" ? "" : quote_ident(*schema) + ".";
            statements.push_back(std::string(info->is_view ? "DROP VIEW " : "DROP TABLE ") + on +
                                 quote_ident(info->name));
            // The table's defaults and triggers go with it.
            for (std::string_view side : {kDefaultsTable, kTriggersTable})
                if (!info->is_view && *schema != "temp" && table(*schema, side))
                    statements.push_back("DELETE FROM " + on + quote_ident(std::string(side)) +
                                         " WHERE table_name = " + quote_string(info->name));
        }
    } else if (first.is("DROP") && second.is("INDEX")) {
        // DROP INDEX name ON table, or DROP INDEX table.name
        std::size_t k = b + 2;
        std::string index, owner;
        if (t[k + 1].is("ON")) {
            index = t[k].text;
            owner = t[k + 2].text;
            for (std::size_t j = k + 3; j + 1 < e && t[j].is_symbol("."); j += 2)
                owner = t[j + 1].text;
        } else {
            std::vector<std::string> parts{t[k].text};
            for (std::size_t j = k + 1; j + 1 < e && t[j].is_symbol("."); j += 2)
                parts.push_back(t[j + 1].text);
            if (parts.size() < 2)
                throw err::syntax_near(t[k].text);
            index = parts.back();
            owner = parts[parts.size() - 2];
        }
        std::optional<TableInfo> info = table("main", owner);
        if (!info)
            throw make_error(3701, 11, 7,
                             "Cannot drop the index '" + owner + "." + index +
                                 "', because it does not exist or you do not have permission.",
                             Abort::Statement);
        std::string full = info->name + "$" + index;
        statements.push_back("DROP INDEX " + quote_ident(full));
        statements.push_back("DROP TRIGGER IF EXISTS " + quote_ident("standin$dup$" + full + "$i"));
        statements.push_back("DROP TRIGGER IF EXISTS " + quote_ident("standin$dup$" + full + "$u"));
    } else if (first.is("TRUNCATE") && second.is("TABLE")) {
        std::size_t k = b + 2;
        std::string name = t[k].text;
        while (k + 2 < e + 1 && t[k + 1].is_symbol(".")) {
            name = t[k + 2].text;
            k += 2;
        }
        std::optional<TableInfo> info = table("main", name);
        if (!info)
            throw err::invalid_object(name);
        statements.push_back("DELETE FROM " + quote_ident(info->name));
        statements.push_back("DELETE FROM sqlite_sequence WHERE name = " +
                             quote_string(info->name));
    } else {
        throw err::syntax_near(second.text);
    }
    bool own_tx = !conn_.in_transaction();
    if (own_tx)
        exec_internal("SAVEPOINT standin_ddl");
    try {
        for (const std::string& s : statements) {
            if (s.starts_with("DELETE FROM sqlite_sequence") && !table("main", "sqlite_sequence"))
                continue;
            exec_internal(s);
        }
    } catch (...) {
        if (own_tx)
            sqlite3_exec(conn_.get(), "ROLLBACK TO standin_ddl; RELEASE standin_ddl", nullptr,
                         nullptr, nullptr);
        throw;
    }
    if (own_tx)
        exec_internal("RELEASE standin_ddl");
    ctx_.rowcount = 0;
    sink.done(-1, false);
}

} // namespace standin
