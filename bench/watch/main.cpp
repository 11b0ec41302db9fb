// riapertura-bench-watch: runs a program and writes each line of its standard output and
// standard error, as it arrives, with the seconds since the start; then the wall time, the
// program's peak resident memory and its exit status.
//
//   riapertura-bench-watch --out FILE [--server-pid PID] [--sample-on TEXT]... -- PROGRAM [ARGUMENTS...]
//
// FILE gets "SECONDS PROGRAM_CPU SERVER_CPU out|err TEXT" lines. The two processor times
// (user and system, in seconds; the server's from the process PID, 0 without it) are read
// from /proc only at a line that holds one of the --sample-on texts (a step's first line)
// and otherwise at most ten times a second: a line between two samples carries the last
// one. Reading /proc costs some 20 microseconds, which at one line per article would
// slow the program it measures; a timestamp costs almost nothing. Then "# wall SECONDS",
// "# user SECONDS" and "# system SECONDS" (the program's processor time), "# peak_kib KIB"
// and "# exit CODE". The exit code is the program's (128 + the signal when a signal ended
// it). "# start_clock SECONDS" is the moment of the start on the machine's steady clock, as
// the stand-in's per-session counters give their requests' moments. The watcher's own cost
// follows: "# lines N", "# samples N", "# sampling_seconds S" (the time its /proc reads
// took) and "# watcher_cpu S" (its whole processor time).
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Stream {
    int fd;
    const char* name;
    std::string partial; // the line being read
};

// The processor time a process has used so far, from /proc/PID/stat; 0 when unknown.
double processor_seconds(pid_t pid) {
    if (pid <= 0)
        return 0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const std::size_t name_end = stat.rfind(')'); // the name may hold blanks
    if (name_end == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(name_end + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::stoull(field);
        if (i == 15)
            system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

constexpr double kSampleEvery = 0.1; // seconds between samples, at most ten a second

struct Watched {
    pid_t program = 0, server = 0;
    std::vector<std::string> sample_on; // a line holding one of these gets a fresh sample
    // The last sample, and the watcher's own bookkeeping.
    double sampled_at = -1, program_cpu = 0, server_cpu = 0;
    long long lines = 0, samples = 0;
    double sampling_seconds = 0;
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool wants_sample(const Watched& w, double at, std::string_view line) {
    if (w.sampled_at < 0 || at - w.sampled_at >= kSampleEvery)
        return true;
    for (const std::string& text : w.sample_on)
        if (line.find(text) != std::string_view::npos)
            return true;
    return false;
}

void stamp(std::ofstream& out, double at, Watched& w, const char* name, std::string_view line) {
    ++w.lines;
    if (wants_sample(w, at, line)) {
        const Clock::time_point before = Clock::now();
        w.program_cpu = processor_seconds(w.program);
        w.server_cpu = processor_seconds(w.server);
        w.sampling_seconds += std::chrono::duration<double>(Clock::now() - before).count();
        w.sampled_at = at;
        ++w.samples;
    }
    char when[96];
    std::snprintf(when, sizeof when, "%.6f %.2f %.2f", at, w.program_cpu, w.server_cpu);
    out << when << ' ' << name << ' ' << line << '\n';
}

// Reads what is there; false at the end of the stream.
bool drain(Stream& s, std::ofstream& out, Clock::time_point start, Watched& w) {
    char buffer[65536];
    const ssize_t n = read(s.fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (n <= 0) {
        if (!s.partial.empty())
            stamp(out, seconds_since(start), w, s.name, s.partial);
        s.partial.clear();
        return false;
    }
    const double at = seconds_since(start);
    s.partial.append(buffer, static_cast<std::size_t>(n));
    std::size_t begin = 0;
    for (std::size_t nl; (nl = s.partial.find('\n', begin)) != std::string::npos; begin = nl + 1)
        stamp(out, at, w, s.name, std::string_view(s.partial).substr(begin, nl - begin));
    s.partial.erase(0, begin);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Watched watched;
    const char* usage_text = "usage: riapertura-bench-watch --out FILE [--server-pid PID] "
                        "[--sample-on TEXT]... -- PROGRAM [ARGUMENTS...]\n";
    const char* out_file = nullptr;
    int program_at = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (flag == "--") {
            program_at = i + 1;
            break;
        }
        if (i + 1 >= argc) {
            std::cerr << usage_text;
            return 2;
        }
        if (flag == "--out")
            out_file = argv[++i];
        else if (flag == "--server-pid")
            watched.server = static_cast<pid_t>(std::atol(argv[++i]));
        else if (flag == "--sample-on")
            watched.sample_on.emplace_back(argv[++i]);
        else {
            std::cerr << usage_text;
            return 2;
        }
    }
    if (out_file == nullptr || program_at == 0 || program_at >= argc) {
        std::cerr << usage_text;
        return 2;
    }
    std::ofstream out(out_file, std::ios::trunc);
    if (!out) {
        std::cerr << "riapertura-bench-watch: cannot write " << out_file << "\n";
        return 2;
    }
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        std::perror("riapertura-bench-watch: pipe");
        return 2;
    }
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("riapertura-bench-watch: fork");
        return 2;
    }
    if (child == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        execvp(argv[program_at], argv + program_at);
        std::fprintf(stderr, "riapertura-bench-watch: cannot run %s: %s\n", argv[program_at],
                     std::strerror(errno));
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    watched.program = child;

    std::vector<Stream> streams = {{out_pipe[0], "out", {}}, {err_pipe[0], "err", {}}};
    while (!streams.empty()) {
        std::vector<pollfd> fds;
        for (const Stream& s : streams)
            fds.push_back({s.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("riapertura-bench-watch: poll");
            break;
        }
        for (std::size_t i = fds.size(); i-- > 0;)
            if (fds[i].revents != 0 && !drain(streams[i], out, start, watched)) {
                close(streams[i].fd);
                streams.erase(streams.begin() + static_cast<std::ptrdiff_t>(i));
            }
    }

    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const double wall = seconds_since(start);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const auto cpu = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    out << "# wall " << wall << "\n# user " << cpu(usage.ru_utime) << "\n# system "
        << cpu(usage.ru_stime) << "\n# peak_kib " << usage.ru_maxrss << "\n# exit " << code << "\n";
    char clock[48];
    std::snprintf(clock, sizeof clock, "%.6f",
                  std::chrono::duration<double>(start.time_since_epoch()).count());
    out << "# start_clock " << clock << "\n";
    rusage own{};
    getrusage(RUSAGE_SELF, &own);
    char cost[160];
    std::snprintf(cost, sizeof cost,
                  "# lines %lld\n# samples %lld\n# sampling_seconds %.6f\n# watcher_cpu %.6f\n",
                  watched.lines, watched.samples, watched.sampling_seconds,
                  cpu(own.ru_utime) + cpu(own.ru_stime));
    out << cost;
    return code;
}
