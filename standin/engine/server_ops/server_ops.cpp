// The server operations inside the engine: the statement handler for BACKUP, RESTORE and
// ALTER DATABASE ... SET SINGLE_USER / MULTI_USER, the procedure sp_addumpdevice, and the
// views sys.database_files and sys.backup_devices, over the engine's catalogue and
// sessions.
#include "sessions/engine_impl.h"
#include "base/errors.h"
#include "sessions/extension.h"
#include "catalogue/paths.h"
#include "sessions/session.h"
#include "device_store.h"
#include "ops.h"
#include "ops_util.h"
#include "permissions.h"
#include "statements.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace standin {
namespace {

namespace ops = server_ops;

std::filesystem::path local_or_empty(const Catalog& catalog, const std::string& server_path) {
    if (server_path.empty())
        return {};
    try {
        return catalog.local_path(server_path);
    } catch (const SqlError&) {
        return {};
    }
}

ops::DatabaseEntry to_entry(const Catalog& catalog, const DatabaseInfo& d) {
    ops::DatabaseEntry e;
    e.name = d.name;
    e.database_id = d.id;
    e.single_user = d.user_access == 1;
    e.read_only = d.read_only;
    e.files.push_back({1, 'D', d.data_logical, d.data_file, local_or_empty(catalog, d.data_file)});
    if (!d.log_file.empty())
        e.files.push_back({2, 'L', d.log_logical, d.log_file, local_or_empty(catalog, d.log_file)});
    std::int32_t id = 3;
    for (const ExtraFile& f : d.extra_files)
        e.files.push_back({id++, f.type, f.logical, f.physical, local_or_empty(catalog, f.physical)});
    return e;
}

class EngineHost final : public ops::ServerHost {
public:
    explicit EngineHost(EngineImpl& engine)
        : m_engine(engine), m_devices(engine.catalog().data_dir() / "instance-catalog.sqlite") {
        // The folders every Windows machine with SQL Server Express has, that BACKUP and
        // RESTORE are pointed at: the system's temporary folder (the year opening's
        // default) and the instance's backup folder.
        for (std::string_view folder :
             {std::string_view(R"(C:\Windows\Temp\)"), kDefaultBackupFolder})
            if (std::optional<std::filesystem::path> local = map_server_path(data_dir(), folder)) {
                std::error_code ec;
                std::filesystem::create_directories(*local, ec);
            }
    }

    std::filesystem::path data_dir() const override { return m_engine.catalog().data_dir(); }

    std::optional<ops::DatabaseEntry> find_database(std::string_view name) override {
        std::optional<DatabaseInfo> d = m_engine.catalog().find(name);
        if (!d)
            return std::nullopt;
        return to_entry(m_engine.catalog(), *d);
    }
    std::vector<ops::DatabaseEntry> databases() override {
        std::vector<ops::DatabaseEntry> out;
        for (const DatabaseInfo& d : m_engine.catalog().list())
            out.push_back(to_entry(m_engine.catalog(), d));
        return out;
    }
    void add_database(const ops::DatabaseEntry& entry) override {
        DatabaseInfo info;
        info.name = entry.name;
        if (const ops::DatabaseFile* f = entry.data_file()) {
            info.data_file = f->physical_name;
            info.data_logical = f->logical_name;
        }
        if (const ops::DatabaseFile* f = entry.log_file()) {
            info.log_file = f->physical_name;
            info.log_logical = f->logical_name;
        }
        // Every other file, in the order the set lists them.
        for (const ops::DatabaseFile& f : entry.files)
            if (&f != entry.data_file() && &f != entry.log_file())
                info.extra_files.push_back({f.type, f.logical_name, f.physical_name});
        info.create_date = ops::now_text();
        info.read_only = entry.read_only;
        m_engine.catalog().add(info);
    }
    void remove_database(std::string_view name) override {
        if (std::optional<DatabaseInfo> d = m_engine.catalog().find(name))
            m_engine.catalog().remove(d->id);
    }
    void set_single_user(std::string_view name, bool single_user) override {
        if (std::optional<DatabaseInfo> d = m_engine.catalog().find(name)) {
            d->user_access = single_user ? 1 : 0;
            m_engine.catalog().update(*d);
            if (single_user)
                m_engine.single_user_set(*d);
        }
    }
    void set_read_only(std::string_view name, bool read_only) override {
        if (std::optional<DatabaseInfo> d = m_engine.catalog().find(name)) {
            d->read_only = read_only;
            m_engine.catalog().update(*d);
        }
    }
    std::vector<std::int32_t> sessions_using(std::string_view name) override {
        std::vector<std::int32_t> out;
        if (std::optional<DatabaseInfo> d = m_engine.catalog().find(name))
            for (const SessionUse& u : m_engine.sessions_using(d->id, -1))
                out.push_back(u.spid);
        return out;
    }
    bool end_sessions(const std::vector<std::int32_t>& spids) override {
        auto wanted = [&](std::int32_t spid) {
            return std::find(spids.begin(), spids.end(), spid) != spids.end();
        };
        for (const SessionUse& u : m_engine.sessions()) {
            if (!wanted(u.spid))
                continue;
            if (!u.peer)
                return false; // nothing to disconnect: it cannot be made to leave
            u.peer->disconnect();
        }
        // A session ends on its own thread once its connection is gone; its destructor
        // rolls its transaction back before it leaves the engine's list.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (true) {
            bool left = false;
            for (const SessionUse& u : m_engine.sessions())
                left = left || wanted(u.spid);
            if (!left)
                return true;
            if (std::chrono::steady_clock::now() >= give_up)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void record_backup(const ops::BackupRecord& record) override {
        m_devices.record_backup(record);
    }
    std::vector<ops::BackupRecord> backup_history() override { return m_devices.backups(); }
    std::vector<ops::BackupDevice> backup_devices() override { return m_devices.list(); }
    void add_backup_device(const ops::BackupDevice& device) override { m_devices.add(device); }
    bool drop_backup_device(std::string_view name) override { return m_devices.remove(name); }

private:
    EngineImpl& m_engine;
    ops::DeviceStore m_devices;
};

// One per engine: the host and the operations are made on first use, when the engine
// behind the extensions is known.
class State {
public:
    ops::ServerOps& get(EngineImpl& engine) {
        std::lock_guard lock(m_mutex);
        if (!m_ops) {
            m_host = std::make_unique<EngineHost>(engine);
            m_ops = std::make_unique<ops::ServerOps>(*m_host);
        }
        return *m_ops;
    }
    ops::ServerHost& host(EngineImpl& engine) {
        get(engine);
        return *m_host;
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<EngineHost> m_host;
    std::unique_ptr<ops::ServerOps> m_ops;
};

// The failure's messages go out as they are; the last one (3013 and the like) ends the
// statement as the engine ends any failed one, so @@ERROR holds it.
[[noreturn]] void report(const ops::OpError& e, int line, ResultSink& sink) {
    const std::vector<Message>& all = e.messages();
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        Message m = all[i];
        m.line = line;
        sink.message(m);
    }
    const Message& last = all.back();
    SqlError error = make_error(last.number, last.severity, last.state, last.text,
                                last.number == 102 ? Abort::Batch : Abort::Statement);
    error.message.procedure = last.procedure;
    throw error;
}

// Gives every message of a statement the statement's line, as the server does.
class LineSink final : public ForwardingSink {
public:
    LineSink(ResultSink& inner, int line) : ForwardingSink(inner), m_line(line) {}
    void message(const Message& m) override {
        Message copy = m;
        copy.line = m_line;
        out_.message(copy);
    }
    // As before: the statement's messages leave with its end. (Handing them on as they
    // come lets a client's time-out restart at each progress message.)
    void flush() override {}

private:
    int m_line;
};

ops::SessionState state_of(const SessionImpl& s) {
    return {s.spid(), s.database(), s.in_transaction(), s.login().name};
}

} // namespace

void register_server_ops(Extensions& ext) {
    auto state = std::make_shared<State>();

    ext.add_statement([state](StatementContext& c) {
        // EXEC sp_addumpdevice is the engine's to run (it evaluates the arguments and calls
        // the procedure below), and so is IF.
        const Token& first = c.tokens[c.begin];
        if (!first.is("BACKUP") && !first.is("RESTORE") && !first.is("ALTER"))
            return false;
        const int line = first.line;
        try {
            std::optional<ops::ParsedStatement> p =
                ops::parse_server_statement(c.tokens, c.begin, c.end);
            if (!p)
                return false;
            if (p->next_token < c.end)
                throw ops::OpError({ops::incorrect_syntax_near(p->next_shown)});
            if (std::optional<ops::OpError> refused = ops::refusal(
                    p->statement, {}, c.session.login(), state->host(c.session.engine())))
                throw *refused;
            LineSink sink(c.sink, line);
            const std::int64_t rows =
                state->get(c.session.engine()).execute(p->statement, {}, state_of(c.session), sink);
            c.sink.done(rows, false);
        } catch (const ops::OpError& e) {
            report(e, line, c.sink);
        } catch (const SqlError&) {
            throw;
        } catch (const std::exception& e) {
            throw err::internal(e.what()); // a file or the catalogue failed under us
        }
        return true;
    });

    ext.add_procedure("sp_addumpdevice",
                      [state](SessionImpl& s, const std::vector<Param>& params,
                              ResultSink& sink) -> std::int32_t {
                          try {
                              if (std::optional<ops::OpError> refused =
                                      ops::add_dump_device_refusal(s.login()))
                                  throw *refused;
                              state->get(s.engine()).add_dump_device(params, state_of(s));
                          } catch (const ops::OpError& e) {
                              report(e, 1, sink);
                          } catch (const SqlError&) {
                              throw;
                          } catch (const std::exception& e) {
                              throw err::internal(e.what());
                          }
                          return 0;
                      });

    ext.add_procedure("sp_dropdevice",
                      [state](SessionImpl& s, const std::vector<Param>& params,
                              ResultSink& sink) -> std::int32_t {
                          try {
                              if (std::optional<ops::OpError> refused =
                                      ops::add_dump_device_refusal(s.login()))
                                  throw *refused;
                              state->get(s.engine()).drop_dump_device(params, state_of(s));
                          } catch (const ops::OpError& e) {
                              report(e, 1, sink);
                              return 1;
                          } catch (const SqlError&) {
                              throw;
                          } catch (const std::exception& e) {
                              throw err::internal(e.what());
                          }
                          return 0;
                      });

    const ops::DatabaseEntry none;
    CatalogView files;
    files.columns = ops::database_files_view(none).columns;
    files.rows = [](SessionImpl& s, const DatabaseInfo& db) {
        return ops::database_files_view(to_entry(s.engine().catalog(), db)).rows;
    };
    ext.add_view("sys.database_files", std::move(files));

    // msdb.dbo.backupset and msdb.dbo.backupmediafamily: the backup history, one row per
    // completed BACKUP (each set alone on its media set).
    CatalogView backupset;
    backupset.columns = {result_column("backup_set_id", SqlType::Int, 0, false),
                         result_column("media_set_id", SqlType::Int, 0, false),
                         result_column("position", SqlType::Int),
                         result_column("name", SqlType::NVarChar, 128),
                         result_column("description", SqlType::NVarChar, 255),
                         result_column("user_name", SqlType::NVarChar, 128),
                         result_column("backup_start_date", SqlType::DateTime),
                         result_column("backup_finish_date", SqlType::DateTime),
                         result_column("type", SqlType::Char, 1),
                         result_column("backup_size", SqlType::Numeric, 20),
                         result_column("database_name", SqlType::NVarChar, 128),
                         result_column("server_name", SqlType::NVarChar, 128),
                         result_column("machine_name", SqlType::NVarChar, 128),
                         result_column("recovery_model", SqlType::NVarChar, 60),
                         result_column("is_snapshot", SqlType::Bit),
                         result_column("is_readonly", SqlType::Bit),
                         result_column("is_copy_only", SqlType::Bit)};
    backupset.rows = [state](SessionImpl& s, const DatabaseInfo&) {
        std::vector<std::vector<Value>> rows;
        for (const ops::BackupRecord& r : state->host(s.engine()).backup_history())
            rows.push_back({Value(r.backup_set_id), Value(r.backup_set_id),
                            Value(std::int64_t{r.position}), r.name.empty() ? Value(Null{}) : Value(r.name),
                            Value(Null{}), Value(r.user_name), Value(r.start_date),
                            Value(r.finish_date), Value(std::string(1, r.type)), Value(r.size),
                            Value(r.database_name), Value(std::string("STANDIN\\SQLEXPRESS")),
                            Value(std::string("STANDIN")), Value(std::string("SIMPLE")),
                            Value(std::int64_t{0}), Value(std::int64_t{0}),
                            Value(std::int64_t{r.copy_only ? 1 : 0})});
        return rows;
    };
    ext.add_view("dbo.backupset", std::move(backupset));
    CatalogView families;
    families.columns = {result_column("media_set_id", SqlType::Int, 0, false),
                        result_column("family_sequence_number", SqlType::TinyInt, 0, false),
                        result_column("media_family_id", SqlType::UniqueIdentifier),
                        result_column("logical_device_name", SqlType::NVarChar, 128),
                        result_column("physical_device_name", SqlType::NVarChar, 260),
                        result_column("device_type", SqlType::TinyInt)};
    families.rows = [state](SessionImpl& s, const DatabaseInfo&) {
        std::vector<std::vector<Value>> rows;
        for (const ops::BackupRecord& r : state->host(s.engine()).backup_history())
            rows.push_back({Value(r.backup_set_id), Value(std::int64_t{1}), Value(Null{}),
                            Value(Null{}), Value(r.physical_device_name), Value(std::int64_t{2})});
        return rows;
    };
    ext.add_view("dbo.backupmediafamily", std::move(families));

    CatalogView devices;
    devices.columns = ops::backup_devices_view({}).columns;
    devices.rows = [state](SessionImpl& s, const DatabaseInfo&) {
        return state->get(s.engine()).backup_devices().rows;
    };
    ext.add_view("sys.backup_devices", std::move(devices));
}

} // namespace standin
