// Server file paths as the stand-in's instance sees them. An absolute POSIX path is used
// as it is. A Windows drive path (C:\...) lives under DATA/volumes/<drive>/, with "\" (or
// "/") as its separator, and each component is matched without regard to case against
// what already exists there, so riapertura.bak, RIAPERTURA.Bak and RIAPERTURA.bak name one
// file. A relative path is taken relative to the instance's default backup folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace standin {

// The instance's folders, as SQL Server Express 2022 names them.
inline constexpr std::string_view kDefaultDataFolder =
    R"(C:\Program Files\Microsoft SQL Server\MSSQL16.SQLEXPRESS\MSSQL\DATA\)";
inline constexpr std::string_view kDefaultBackupFolder =
    R"(C:\Program Files\Microsoft SQL Server\MSSQL16.SQLEXPRESS\MSSQL\Backup\)";

// Maps a server path to a local one. Returns nullopt for a path that cannot be mapped
// (an empty path, a drive path without a drive letter, a UNC path) or that Windows would
// refuse (a name holding :*?"<>| or a control character).
std::optional<std::filesystem::path> map_server_path(const std::filesystem::path& data_dir,
                                                     std::string_view server_path);

// True for "C:\..." or "c:/...".
bool is_drive_path(std::string_view server_path);

} // namespace standin
