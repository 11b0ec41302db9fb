// The platform functions on Linux and the other POSIX systems.
#include "app/platform.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cstdio>
#include <unistd.h>

namespace app::platform {

QStringList arguments(int argc, char** argv) {
    QStringList list;
    for (int i = 1; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}

void use_parent_console() {}

std::unique_ptr<QIODevice> standard_stream(Stream stream) {
    auto file = std::make_unique<QFile>();
    // Unbuffered: each flush of the text stream on it is one write, in order with the other.
    file->open(stream == Stream::Output ? fileno(stdout) : fileno(stderr),
               QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle);
    return file;
}

bool is_terminal(Stream stream) {
    return isatty(stream == Stream::Output ? STDOUT_FILENO : STDERR_FILENO) != 0;
}

QString settings_folder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("riapertura"));
}

QString make_private_advice(const QString& path) {
    return QStringLiteral("renderlo privato con: chmod 600 %1").arg(path);
}

bool protects_secrets() { return false; }
QString protect_secret(const QString&) { return {}; }
std::optional<QString> unprotect_secret(const QString&) { return std::nullopt; }

QStringList installed_odbc_drivers() { return {QStringLiteral("FreeTDS")}; }

QString default_odbc_driver() { return QStringLiteral("FreeTDS"); }

QString default_temp_folder() {
    return QDir::toNativeSeparators(QDir::tempPath() + QLatin1Char('/'));
}

} // namespace app::platform
