#include "catalog.h"

#include "paths.h"
#include "base/text_rules.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace standin {
namespace {

std::string column_text(sqlite3_stmt* s, int i) {
    const unsigned char* t = sqlite3_column_text(s, i);
    return t ? reinterpret_cast<const char*>(t) : "";
}

void bind_text(sqlite3_stmt* s, int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

bool has_column(const Db& db, const std::string& table, const std::string& column) {
    Stmt s;
    db.prepare("SELECT 1 FROM pragma_table_info('" + table + "') WHERE name = '" + column + "'",
               s, nullptr);
    return s.get() && sqlite3_step(s.get()) == SQLITE_ROW;
}

// The extra files as the catalogue keeps them: a line each, "type<TAB>logical<TAB>path"
// (neither a logical name nor a server path holds a tab or a line break).
std::string encode_extra_files(const std::vector<ExtraFile>& files) {
    std::string out;
    for (const ExtraFile& f : files)
        out += std::string(1, f.type) + '\t' + f.logical + '\t' + f.physical + '\n';
    return out;
}

std::vector<ExtraFile> decode_extra_files(const std::string& text) {
    std::vector<ExtraFile> out;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(from, end - from);
        from = end + 1;
        const std::size_t a = line.find('\t');
        const std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos || a != 1)
            continue;
        out.push_back({line[0], line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
    return out;
}

} // namespace

std::string state_desc(std::int32_t state) {
    switch (state) {
    case 0:
        return "ONLINE";
    case 1:
        return "RESTORING";
    case 2:
        return "RECOVERING";
    case 6:
        return "OFFLINE";
    default:
        return "SUSPECT";
    }
}

std::string user_access_desc(std::int32_t user_access) {
    switch (user_access) {
    case 1:
        return "SINGLE_USER";
    case 2:
        return "RESTRICTED_USER";
    default:
        return "MULTI_USER";
    }
}

std::string Catalog::default_data_file(std::string_view name) {
    return std::string(kDefaultDataFolder) + std::string(name) + ".mdf";
}

std::string Catalog::default_log_file(std::string_view name) {
    return std::string(kDefaultDataFolder) + std::string(name) + "_log.ldf";
}

Catalog::Catalog(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {
    std::error_code ec;
    std::filesystem::create_directories(data_dir_, ec);
    db_ = Db::open(data_dir_ / "instance-catalog.sqlite", true, nullptr);
    db_.exec("CREATE TABLE IF NOT EXISTS databases (database_id INTEGER PRIMARY KEY, name TEXT "
             "NOT NULL, data_file TEXT, log_file TEXT, data_logical TEXT, log_logical TEXT, "
             "create_date TEXT, state INTEGER, user_access INTEGER)");
    // A catalogue written before databases could be read-only gains the column.
    if (!has_column(db_, "databases", "read_only"))
        db_.exec("ALTER TABLE databases ADD COLUMN read_only INTEGER NOT NULL DEFAULT 0");
    // And before databases could have more than two files.
    if (!has_column(db_, "databases", "extra_files"))
        db_.exec("ALTER TABLE databases ADD COLUMN extra_files TEXT NOT NULL DEFAULT ''");
    db_.exec("CREATE TABLE IF NOT EXISTS extended_properties (database_id INTEGER NOT NULL, "
             "name TEXT NOT NULL COLLATE NOCASE, value TEXT, PRIMARY KEY (database_id, name))");
    load();
    ensure_system_databases();
}

void Catalog::load() {
    Stmt s;
    db_.prepare("SELECT database_id, name, data_file, log_file, data_logical, log_logical, "
                "create_date, state, user_access, read_only, extra_files FROM databases ORDER BY "
                "database_id",
                s, nullptr);
    dbs_.clear();
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        DatabaseInfo d;
        d.id = sqlite3_column_int(s.get(), 0);
        d.name = column_text(s.get(), 1);
        d.data_file = column_text(s.get(), 2);
        d.log_file = column_text(s.get(), 3);
        d.data_logical = column_text(s.get(), 4);
        d.log_logical = column_text(s.get(), 5);
        d.create_date = column_text(s.get(), 6);
        d.state = sqlite3_column_int(s.get(), 7);
        d.user_access = sqlite3_column_int(s.get(), 8);
        d.read_only = sqlite3_column_int(s.get(), 9) != 0;
        d.extra_files = decode_extra_files(column_text(s.get(), 10));
        dbs_.push_back(std::move(d));
    }
}

void Catalog::ensure_system_databases() {
    static constexpr std::pair<std::int32_t, std::string_view> kSystem[] = {
        {1, "master"}, {2, "tempdb"}, {3, "model"}, {4, "msdb"}};
    for (const auto& [id, name] : kSystem) {
        std::optional<DatabaseInfo> have = find(id);
        DatabaseInfo d;
        if (have) {
            d = *have;
        } else {
            d.id = id;
            d.name = name;
            // SQL Server's own names for the system files.
            std::string base = id == 2   ? "tempdb"
                               : id == 3 ? "model"
                               : id == 4 ? "MSDBData"
                                         : "master";
            std::string log = id == 2   ? "templog"
                              : id == 3 ? "modellog"
                              : id == 4 ? "MSDBLog"
                                        : "mastlog";
            d.data_file = std::string(kDefaultDataFolder) + base + ".mdf";
            d.log_file = std::string(kDefaultDataFolder) + log + ".ldf";
            d.data_logical = id == 2   ? "tempdev"
                             : id == 3 ? "modeldev"
                             : id == 4 ? "MSDBData"
                                       : "master";
            d.log_logical = id == 2   ? "templog"
                            : id == 3 ? "modellog"
                            : id == 4 ? "MSDBLog"
                                      : "mastlog";
            d.create_date = format_datetime(now_local(), SqlType::DateTime, 3);
        }
        std::filesystem::path file = data_path(d);
        std::error_code ec;
        if (id == 2) {
            // tempdb starts empty at every start of the instance.
            d.create_date = format_datetime(now_local(), SqlType::DateTime, 3);
            for (const char* suffix : {"", "-wal", "-shm"})
                std::filesystem::remove(file.string() + suffix, ec);
        }
        std::filesystem::create_directories(file.parent_path(), ec);
        Db::open(file, true, nullptr);
        std::filesystem::path log = local_path(d.log_file);
        if (!std::filesystem::exists(log, ec))
            std::ofstream(log, std::ios::binary);
        std::lock_guard lock(mutex_);
        write(d);
    }
    std::lock_guard lock(mutex_);
    load();
}

std::optional<DatabaseInfo> Catalog::find(std::string_view name) const {
    std::lock_guard lock(mutex_);
    for (const DatabaseInfo& d : dbs_)
        if (ci_as_compare(d.name, name) == 0 && trim_trailing_blanks(name).size() == name.size())
            return d;
    return std::nullopt;
}

std::optional<DatabaseInfo> Catalog::find(std::int32_t id) const {
    std::lock_guard lock(mutex_);
    for (const DatabaseInfo& d : dbs_)
        if (d.id == id)
            return d;
    return std::nullopt;
}

std::vector<DatabaseInfo> Catalog::list() const {
    std::lock_guard lock(mutex_);
    return dbs_;
}

DatabaseInfo Catalog::add(DatabaseInfo info) {
    std::lock_guard lock(mutex_);
    for (const DatabaseInfo& d : dbs_)
        if (ci_as_compare(d.name, info.name) == 0)
            throw err::database_exists(info.name);
    std::int32_t id = 5;
    while (std::any_of(dbs_.begin(), dbs_.end(), [&](const DatabaseInfo& d) { return d.id == id; }))
        ++id;
    info.id = id;
    {
        // Properties left by an earlier database of that id are not the new one's.
        Stmt s;
        db_.prepare("DELETE FROM extended_properties WHERE database_id = ?", s, nullptr);
        sqlite3_bind_int(s.get(), 1, id);
        sqlite3_step(s.get());
    }
    if (info.create_date.empty())
        info.create_date = format_datetime(now_local(), SqlType::DateTime, 3);
    write(info);
    load();
    return info;
}

void Catalog::update(const DatabaseInfo& info) {
    std::lock_guard lock(mutex_);
    write(info);
    load();
    updates_.fetch_add(1, std::memory_order_release);
}

void Catalog::remove(std::int32_t id) {
    std::lock_guard lock(mutex_);
    Stmt s;
    db_.prepare("DELETE FROM databases WHERE database_id = ?", s, nullptr);
    sqlite3_bind_int(s.get(), 1, id);
    sqlite3_step(s.get());
    Stmt p;
    db_.prepare("DELETE FROM extended_properties WHERE database_id = ?", p, nullptr);
    sqlite3_bind_int(p.get(), 1, id);
    sqlite3_step(p.get());
    load();
}

std::vector<std::pair<std::string, std::string>> Catalog::properties(std::int32_t id) const {
    std::lock_guard lock(mutex_);
    Stmt s;
    db_.prepare("SELECT name, value FROM extended_properties WHERE database_id = ? ORDER BY name",
                s, nullptr);
    sqlite3_bind_int(s.get(), 1, id);
    std::vector<std::pair<std::string, std::string>> out;
    while (sqlite3_step(s.get()) == SQLITE_ROW)
        out.emplace_back(column_text(s.get(), 0), column_text(s.get(), 1));
    return out;
}

bool Catalog::add_property(std::int32_t id, const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex_);
    Stmt s;
    db_.prepare("INSERT OR IGNORE INTO extended_properties VALUES (?, ?, ?)", s, nullptr);
    sqlite3_bind_int(s.get(), 1, id);
    bind_text(s.get(), 2, name);
    bind_text(s.get(), 3, value);
    if (sqlite3_step(s.get()) != SQLITE_DONE)
        throw err::internal("The instance catalogue cannot be written: " + db_.errmsg());
    return sqlite3_changes(db_.get()) > 0;
}

bool Catalog::update_property(std::int32_t id, const std::string& name,
                              const std::string& value) {
    std::lock_guard lock(mutex_);
    Stmt s;
    db_.prepare("UPDATE extended_properties SET value = ? WHERE database_id = ? AND name = ?", s,
                nullptr);
    bind_text(s.get(), 1, value);
    sqlite3_bind_int(s.get(), 2, id);
    bind_text(s.get(), 3, name);
    sqlite3_step(s.get());
    return sqlite3_changes(db_.get()) > 0;
}

bool Catalog::drop_property(std::int32_t id, const std::string& name) {
    std::lock_guard lock(mutex_);
    Stmt s;
    db_.prepare("DELETE FROM extended_properties WHERE database_id = ? AND name = ?", s, nullptr);
    sqlite3_bind_int(s.get(), 1, id);
    bind_text(s.get(), 2, name);
    sqlite3_step(s.get());
    return sqlite3_changes(db_.get()) > 0;
}

void Catalog::write(const DatabaseInfo& d) {
    Stmt s;
    db_.prepare("INSERT OR REPLACE INTO databases (database_id, name, data_file, log_file, "
                "data_logical, log_logical, create_date, state, user_access, read_only, "
                "extra_files) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                s, nullptr);
    sqlite3_bind_int(s.get(), 1, d.id);
    bind_text(s.get(), 2, d.name);
    bind_text(s.get(), 3, d.data_file);
    bind_text(s.get(), 4, d.log_file);
    bind_text(s.get(), 5, d.data_logical);
    bind_text(s.get(), 6, d.log_logical);
    bind_text(s.get(), 7, d.create_date);
    sqlite3_bind_int(s.get(), 8, d.state);
    sqlite3_bind_int(s.get(), 9, d.user_access);
    sqlite3_bind_int(s.get(), 10, d.read_only ? 1 : 0);
    bind_text(s.get(), 11, encode_extra_files(d.extra_files));
    if (sqlite3_step(s.get()) != SQLITE_DONE)
        throw err::internal("The instance catalogue cannot be written: " + db_.errmsg());
}

std::filesystem::path Catalog::local_path(std::string_view server_path) const {
    std::optional<std::filesystem::path> p = map_server_path(data_dir_, server_path);
    if (!p)
        throw make_error(5133, 16, 1,
                         "Directory lookup for the file \"" + std::string(server_path) +
                             "\" failed with the operating system error 3(The system cannot "
                             "find the path specified.).",
                         Abort::Statement);
    return *p;
}

} // namespace standin
