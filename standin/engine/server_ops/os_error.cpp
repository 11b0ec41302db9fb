#include "os_error.h"

#include <cerrno>

namespace standin::server_ops {
namespace {

std::string quoted(int code, const char* text) {
    return std::to_string(code) + "(" + text + ")";
}

} // namespace

std::string windows_os_error(const std::error_code& ec, const std::filesystem::path& path) {
    switch (ec.value()) {
    case ENOENT: {
        std::error_code probe;
        if (std::filesystem::is_directory(path.parent_path(), probe))
            return quoted(2, "The system cannot find the file specified.");
        return quoted(3, "The system cannot find the path specified.");
    }
    case ENOTDIR:
        return quoted(3, "The system cannot find the path specified.");
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return quoted(5, "Access is denied.");
    case EBUSY:
    case ETXTBSY:
        return quoted(32, "The process cannot access the file because it is being used by another "
                          "process.");
    case ENOSPC:
    case EDQUOT:
        return quoted(112, "There is not enough space on the disk.");
    case ENAMETOOLONG:
        return quoted(206, "The filename or extension is too long.");
    case EINVAL:
        return windows_bad_name_error();
    default:
        return quoted(1117, "The request could not be performed because of an I/O device error.");
    }
}

std::string windows_bad_name_error() {
    return quoted(123, "The filename, directory name, or volume label syntax is incorrect.");
}

} // namespace standin::server_ops
