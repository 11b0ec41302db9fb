// The server operations inside the engine: the statement handler for BACKUP, RESTORE and
// ALTER DATABASE ... SET SINGLE_USER / MULTI_USER, the procedure sp_addumpdevice, and the
// views sys.database_files and sys.backup_devices, over the engine's catalogue and
// sessions.
#include "../engine_impl.h"
#include "../errors.h"
#include "../extension.h"
#include "../session.h"
#include "device_store.h"
#include "ops.h"
#include "ops_util.h"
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
    e.files.push_back({1, 'D', d.data_logical, d.data_file, local_or_empty(catalog, d.data_file)});
    if (!d.log_file.empty())
        e.files.push_back({2, 'L', d.log_logical, d.log_file, local_or_empty(catalog, d.log_file)});
    return e;
}

class EngineHost final : public ops::ServerHost {
public:
    explicit EngineHost(EngineImpl& engine)
        : m_engine(engine), m_devices(engine.catalog().data_dir() / "instance-catalog.sqlite") {}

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
        info.create_date = ops::now_text();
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
        }
    }
    std::vector<std::int32_t> sessions_using(std::string_view name) override {
        std::vector<std::int32_t> out;
        if (std::optional<DatabaseInfo> d = m_engine.catalog().find(name))
            for (const SessionUse& u : m_engine.sessions_using(d->id, -1))
                out.push_back(u.spid);
        return out;
    }
    void end_sessions(const std::vector<std::int32_t>& spids) override {
        auto wanted = [&](std::int32_t spid) {
            return std::find(spids.begin(), spids.end(), spid) != spids.end();
        };
        for (const SessionUse& u : m_engine.sessions())
            if (wanted(u.spid) && u.peer)
                u.peer->disconnect();
        // A session ends on its own thread once its connection is gone; its destructor
        // rolls its transaction back before it leaves the engine's list.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < give_up) {
            bool left = false;
            for (const SessionUse& u : m_engine.sessions())
                left = left || (wanted(u.spid) && u.peer);
            if (!left)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::vector<ops::BackupDevice> backup_devices() override { return m_devices.list(); }
    void add_backup_device(const ops::BackupDevice& device) override { m_devices.add(device); }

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

private:
    std::mutex m_mutex;
    std::unique_ptr<EngineHost> m_host;
    std::unique_ptr<ops::ServerOps> m_ops;
};

ops::Token convert(const Token& t) {
    ops::Token out;
    out.text = t.text;
    out.shown = t.display();
    switch (t.kind) {
    case Tok::Word:
    case Tok::System:
        out.kind = ops::Token::Kind::Word;
        break;
    case Tok::Quoted:
        out.kind = ops::Token::Kind::Quoted;
        break;
    case Tok::String:
    case Tok::NString:
        out.kind = ops::Token::Kind::String;
        break;
    case Tok::Number:
        out.kind = ops::Token::Kind::Number;
        break;
    case Tok::Variable:
        out.kind = ops::Token::Kind::Variable;
        break;
    case Tok::Symbol:
        out.kind = ops::Token::Kind::Symbol;
        break;
    case Tok::End:
        out.kind = ops::Token::Kind::End;
        break;
    }
    return out;
}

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

ops::SessionState state_of(const SessionImpl& s) {
    return {s.spid(), s.database(), s.in_transaction()};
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
        std::vector<ops::Token> tokens;
        for (std::size_t i = c.begin; i < c.end; ++i)
            tokens.push_back(convert(c.tokens[i]));
        const std::size_t count = tokens.size();
        const int line = c.tokens[c.begin].line;
        try {
            std::optional<ops::ParsedStatement> p = ops::parse_server_statement(std::move(tokens));
            if (!p)
                return false;
            if (p->next_token < count)
                throw ops::OpError({ops::incorrect_syntax_near(p->next_shown)});
            const std::int64_t rows = state->get(c.session.engine())
                                          .execute(p->statement, {}, state_of(c.session), c.sink);
            c.sink.done(rows, false);
        } catch (const ops::OpError& e) {
            report(e, line, c.sink);
        }
        return true;
    });

    ext.add_procedure("sp_addumpdevice",
                      [state](SessionImpl& s, const std::vector<Param>& params,
                              ResultSink& sink) -> std::int32_t {
                          try {
                              state->get(s.engine()).add_dump_device(params, state_of(s));
                          } catch (const ops::OpError& e) {
                              report(e, 1, sink);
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

    CatalogView devices;
    devices.columns = ops::backup_devices_view({}).columns;
    devices.rows = [state](SessionImpl& s, const DatabaseInfo&) {
        return state->get(s.engine()).backup_devices().rows;
    };
    ext.add_view("sys.backup_devices", std::move(devices));
}

} // namespace standin
