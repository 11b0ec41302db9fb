#include "app/safe_file.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace app {

namespace {

[[noreturn]] void cannot_write(const QString& path, const QString& why) {
    throw std::runtime_error(QStringLiteral("impossibile scrivere il file %1 (%2)")
                                 .arg(QDir::toNativeSeparators(path), why)
                                 .toStdString());
}

std::filesystem::path native_path(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString link_refusal(const QString& path) {
    return QStringLiteral("il file di log %1 è un collegamento (link) ad un altro file: "
                          "eliminarlo; il programma non scrive attraverso un collegamento")
        .arg(QDir::toNativeSeparators(path));
}

} // namespace

void write_file_replacing(const QString& path, const QByteArray& bytes) {
    const QFileInfo target(path);
    // Created with a name of its own, exclusively: never an existing file or link.
    QTemporaryFile temporary(target.absoluteDir().filePath(QStringLiteral(".") + target.fileName() +
                                                           QStringLiteral(".XXXXXX")));
    if (!temporary.open())
        cannot_write(path, temporary.errorString());
    if (temporary.write(bytes) != bytes.size() || !temporary.flush())
        cannot_write(path, temporary.errorString());
    // As a file the program creates is: readable by others, writable by its owner.
    temporary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                             QFileDevice::ReadGroup | QFileDevice::ReadOther);
    temporary.close();
    // A rename replaces the name itself: a link there is replaced, its target untouched.
    std::error_code ec;
    std::filesystem::rename(native_path(temporary.fileName()), native_path(path), ec);
    if (ec)
        cannot_write(path, QString::fromStdString(ec.message()));
    temporary.setAutoRemove(false); // it has become the file
}

std::unique_ptr<QFile> open_for_append(const QString& path, QString* error) {
    auto file = std::make_unique<QFile>(path);
#ifdef _WIN32
    // The reparse point itself, not what it points to, is opened; one is then refused.
    HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = QString::fromStdString(
            std::system_category().message(static_cast<int>(GetLastError())));
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        CloseHandle(handle);
        *error = link_refusal(path);
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_WRONLY);
    if (fd < 0) {
        CloseHandle(handle);
        *error = QStringLiteral("descrittore non disponibile");
        return nullptr;
    }
#else
    const int fd =
        ::open(QFile::encodeName(path).constData(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        const int number = errno;
        *error =
            number == ELOOP ? link_refusal(path) : QString::fromLocal8Bit(std::strerror(number));
        return nullptr;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("%1 non è un file").arg(QDir::toNativeSeparators(path));
        return nullptr;
    }
#endif
    if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        *error = file->errorString();
        return nullptr;
    }
    return file;
}

} // namespace app
