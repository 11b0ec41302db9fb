#include "ops_util.h"
#include "engine.h" // set_stats_pause, which the boundary declares

#include "catalogue/paths.h"
#include "base/text_rules.h"
#include "base/tokenizer.h"
#include "os_error.h"

#include <atomic>
#include <cctype>
#include <ctime>
#include <thread>

namespace standin {
namespace {
std::atomic<std::int64_t> stats_pause_ms{0};
} // namespace

void set_stats_pause(std::chrono::milliseconds pause) {
    stats_pause_ms.store(pause.count());
}
} // namespace standin

namespace standin::server_ops {

std::string resolve(const Arg& arg, const std::vector<Param>& params) {
    if (!arg.is_variable)
        return arg.text;
    for (const Param& p : params) {
        if (!iequals(p.name, arg.text))
            continue;
        if (const auto* s = std::get_if<std::string>(&p.value))
            return *s;
        if (const auto* i = std::get_if<std::int64_t>(&p.value))
            return std::to_string(*i);
        return {};
    }
    Message m;
    m.number = 137;
    m.severity = 15;
    m.state = 2;
    m.text = "Must declare the scalar variable \"" + arg.text + "\".";
    throw OpError({m});
}

DevicePath resolve_device(ServerHost& host, const Device& device, const std::vector<Param>& params,
                          Operation op) {
    DevicePath out;
    if (device.is_disk) {
        out.shown = resolve(device.name, params);
    } else {
        const std::string name = resolve(device.name, params);
        bool found = false;
        for (const BackupDevice& d : host.backup_devices()) {
            if (same_name(d.name, name)) {
                out.shown = d.physical_name;
                found = true;
                break;
            }
        }
        if (!found) {
            Message m;
            m.number = 3206;
            m.severity = 16;
            m.state = 1;
            m.text = "No entry in sysdevices for backup device '" + name +
                     "'. Update sysdevices and rerun statement.";
            throw OpError(m, terminating_abnormally(op));
        }
    }
    std::optional<std::filesystem::path> local = map_server_path(host.data_dir(), out.shown);
    if (!local)
        throw OpError(cannot_open_device(out.shown, windows_bad_name_error()),
                      terminating_abnormally(op));
    out.local = std::move(*local);
    return out;
}

void PercentReporter::update(std::uint64_t done, std::uint64_t total) {
    if (!m_step || *m_step <= 0 || total == 0)
        return;
    const auto percent = static_cast<int>(done * 100 / total);
    while (m_next * *m_step <= percent && m_next * *m_step < 100) {
        m_sink.message(percent_processed(m_next * *m_step));
        m_sink.flush();
        ++m_next;
        if (const std::int64_t pause = stats_pause_ms.load(); pause > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    }
}

void PercentReporter::finish() {
    if (!m_step || *m_step <= 0 || m_finished)
        return;
    update(1, 1);
    m_sink.message(percent_processed(100));
    m_finished = true;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string now_text() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    char out[40];
    std::snprintf(out, sizeof out, "%s.%03d", buf, static_cast<int>(ms.count()));
    return out;
}

bool same_name(std::string_view a, std::string_view b) {
    return ci_as_compare(a, b) == 0;
}

std::filesystem::path work_folder(ServerHost& host) {
    return host.data_dir() / "tmp";
}

} // namespace standin::server_ops
