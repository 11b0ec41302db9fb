// Operating-system errors as SQL Server quotes them in its messages: the Windows error
// number followed by its text in brackets, "3(The system cannot find the path specified.)".
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace standin::server_ops {

// The Windows form of a failed open or write of path. A missing file whose folder is
// missing too is error 3 (path), a missing file in an existing folder error 2 (file).
std::string windows_os_error(const std::error_code& ec, const std::filesystem::path& path);

// For a server path that does not name a file at all (a UNC path, "C:name").
std::string windows_bad_name_error();

} // namespace standin::server_ops
