// A host for the server operations without an engine: databases are SQLite files under a
// temporary data folder, sessions are a table of spids, devices a list.
#pragma once

#include "../../standin/engine/engine.h"
#include "../../standin/engine/base/text_rules.h"
#include "../../standin/engine/base/tokenizer.h"
#include "host.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace standin::server_ops::testing {

class FakeHost : public ServerHost {
public:
    explicit FakeHost(std::filesystem::path dir) : m_dir(std::move(dir)) {}

    std::filesystem::path data_dir() const override { return m_dir; }
    std::optional<DatabaseEntry> find_database(std::string_view name) override {
        for (const DatabaseEntry& d : dbs)
            if (ci_as_compare(d.name, name) == 0)
                return d;
        return std::nullopt;
    }
    std::vector<DatabaseEntry> databases() override { return dbs; }
    void add_database(const DatabaseEntry& entry) override {
        dbs.push_back(entry);
        dbs.back().database_id = next_id++;
    }
    void remove_database(std::string_view name) override {
        std::erase_if(dbs, [&](const DatabaseEntry& d) { return iequals(d.name, name); });
    }
    void set_single_user(std::string_view name, bool single) override {
        for (DatabaseEntry& d : dbs)
            if (iequals(d.name, name))
                d.single_user = single;
    }
    void set_read_only(std::string_view name, bool read_only) override {
        for (DatabaseEntry& d : dbs)
            if (iequals(d.name, name))
                d.read_only = read_only;
    }
    std::vector<std::int32_t> sessions_using(std::string_view name) override {
        std::vector<std::int32_t> out;
        for (const auto& [spid, db] : sessions)
            if (iequals(db, name))
                out.push_back(spid);
        return out;
    }
    bool end_sessions(const std::vector<std::int32_t>& spids) override {
        for (std::int32_t s : spids) {
            if (s == stubborn)
                return false;
            ended.push_back(s);
            sessions.erase(s);
        }
        return true;
    }
    std::vector<BackupDevice> backup_devices() override { return devices; }
    void add_backup_device(const BackupDevice& d) override { devices.push_back(d); }
    bool drop_backup_device(std::string_view name) override {
        return std::erase_if(devices, [&](const BackupDevice& d) { return iequals(d.name, name); }) > 0;
    }

    std::vector<DatabaseEntry> dbs;
    std::map<std::int32_t, std::string> sessions;
    std::vector<std::int32_t> ended;
    std::int32_t stubborn = 0; // a session that cannot be ended
    std::vector<BackupDevice> devices;
    std::int32_t next_id = 5;

private:
    std::filesystem::path m_dir;
};

// Everything a statement reported.
class RecordingSink : public ResultSink {
public:
    void columns(const std::vector<Column>& cols) override { this->cols = cols; }
    void row(const std::vector<Value>& values) override { rows.push_back(values); }
    void done(std::int64_t count, bool error) override { dones.push_back({count, error}); }
    void message(const Message& m) override { messages.push_back(m); }
    void database_changed(const std::string&, const std::string&) override {}
    void transaction(TxEvent) override {}
    void return_status(std::int32_t status) override { statuses.push_back(status); }
    void return_value(const Param&) override {}
    bool cancelled() const override { return false; }

    std::vector<std::int32_t> numbers() const {
        std::vector<std::int32_t> out;
        for (const Message& m : messages)
            out.push_back(m.number);
        return out;
    }
    std::vector<std::int32_t> error_numbers() const {
        std::vector<std::int32_t> out;
        for (const Message& m : messages)
            if (m.is_error())
                out.push_back(m.number);
        return out;
    }

    std::vector<Column> cols;
    std::vector<std::vector<Value>> rows;
    std::vector<std::pair<std::int64_t, bool>> dones;
    std::vector<Message> messages;
    std::vector<std::int32_t> statuses;
};

} // namespace standin::server_ops::testing
