#include "paths.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

namespace standin {
namespace {

std::string fold(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::vector<std::string> split_components(std::string_view path) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!current.empty())
                parts.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        parts.push_back(std::move(current));
    return parts;
}

// The entry of dir whose name equals name without regard to case, or name itself.
std::string match_entry(const std::filesystem::path& dir, const std::string& name) {
    if (name == "." || name == "..")
        return name;
    std::error_code ec;
    if (std::filesystem::exists(dir / name, ec))
        return name;
    const std::string wanted = fold(name);
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (fold(entry) == wanted)
            return entry;
    }
    return name;
}

// What NTFS refuses in a file or folder name: the characters :*?"<>| and the control
// characters. Windows then fails the call with error 123 (a bad name), which SQL Server
// reports in its own message.
bool ntfs_refuses(const std::string& name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || std::string_view(R"(:*?"<>|)").find(c) != std::string_view::npos;
    });
}

} // namespace

bool is_drive_path(std::string_view p) {
    return p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
           (p[2] == '\\' || p[2] == '/');
}

std::optional<std::filesystem::path> map_server_path(const std::filesystem::path& data_dir,
                                                     std::string_view server_path) {
    if (server_path.empty())
        return std::nullopt;
    if (server_path.front() == '/')
        return std::filesystem::path(server_path);
    if (server_path.starts_with("\\\\"))
        return std::nullopt;

    std::string full;
    if (is_drive_path(server_path)) {
        full = server_path;
    } else if (server_path.size() >= 2 && server_path[1] == ':') {
        return std::nullopt; // "C:file", relative to a drive's current folder
    } else {
        full = std::string(kDefaultBackupFolder) + std::string(server_path);
    }

    std::filesystem::path local = data_dir / "volumes" / fold(full.substr(0, 1));
    for (const std::string& part : split_components(std::string_view(full).substr(2))) {
        if (ntfs_refuses(part))
            return std::nullopt;
        local /= match_entry(local, part);
    }
    return local;
}

} // namespace standin
