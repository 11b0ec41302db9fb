// riapertura-bench-watch: runs a program and writes each line of its standard output and
// standard error, as it arrives, with the seconds since the start; then the wall time, the
// program's peak resident memory and its exit status.
//
//   riapertura-bench-watch --out FILE -- PROGRAM [ARGUMENTS...]
//
// FILE gets "SECONDS out|err TEXT" lines, then "# wall SECONDS", "# user SECONDS" and
// "# system SECONDS" (the program's processor time), "# peak_kib KIB" and "# exit CODE". The exit
// code is the program's (128 + the signal when a signal ended it).
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <poll.h>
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

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void stamp(std::ofstream& out, double at, const char* name, std::string_view line) {
    char when[32];
    std::snprintf(when, sizeof when, "%.6f", at);
    out << when << ' ' << name << ' ' << line << '\n';
}

// Reads what is there; false at the end of the stream.
bool drain(Stream& s, std::ofstream& out, Clock::time_point start) {
    char buffer[65536];
    const ssize_t n = read(s.fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (n <= 0) {
        if (!s.partial.empty())
            stamp(out, seconds_since(start), s.name, s.partial);
        s.partial.clear();
        return false;
    }
    const double at = seconds_since(start);
    s.partial.append(buffer, static_cast<std::size_t>(n));
    std::size_t begin = 0;
    for (std::size_t nl; (nl = s.partial.find('\n', begin)) != std::string::npos; begin = nl + 1)
        stamp(out, at, s.name, std::string_view(s.partial).substr(begin, nl - begin));
    s.partial.erase(0, begin);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5 || std::string_view(argv[1]) != "--out" || std::string_view(argv[3]) != "--") {
        std::cerr << "usage: riapertura-bench-watch --out FILE -- PROGRAM [ARGUMENTS...]\n";
        return 2;
    }
    std::ofstream out(argv[2], std::ios::trunc);
    if (!out) {
        std::cerr << "riapertura-bench-watch: cannot write " << argv[2] << "\n";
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
        execvp(argv[4], argv + 4);
        std::fprintf(stderr, "riapertura-bench-watch: cannot run %s: %s\n", argv[4],
                     std::strerror(errno));
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);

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
            if (fds[i].revents != 0 && !drain(streams[i], out, start)) {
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
    return code;
}
