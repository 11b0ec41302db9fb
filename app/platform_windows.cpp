// The platform functions on Windows.
#include "app/platform.h"

#include "server/connection.h"

#include <QDir>
#include <QStringDecoder>
#include <algorithm>
#include <iterator>

#include <windows.h>
// After windows.h, which they need.
#include <dpapi.h>
#include <shellapi.h>
#include <shlobj.h>

namespace app::platform {

QStringList arguments(int, char**) {
    QStringList list;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return list;
    for (int i = 1; i < count; ++i)
        list << QString::fromWCharArray(wide[i]);
    LocalFree(wide);
    return list;
}

namespace {

bool leads_somewhere(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

} // namespace

void use_parent_console() {
    const DWORD ids[] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    bool missing = false;
    for (DWORD id : ids)
        missing = missing || !leads_somewhere(GetStdHandle(id));
    // Output sent to a pipe or a file is kept there; only what leads nowhere goes to the
    // parent's console, when there is one.
    if (!missing || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    for (DWORD id : ids) {
        if (leads_somewhere(GetStdHandle(id)))
            continue;
        HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     0, nullptr);
        if (leads_somewhere(console))
            SetStdHandle(id, console);
    }
}

namespace {

// Standard output or error. A console is given the text as UTF-16; anything else the UTF-8
// bytes as they come. The handle is looked up at each write, so a console attached after
// the device was made is used.
class StandardStream : public QIODevice {
public:
    explicit StandardStream(DWORD id) : m_id(id) { open(WriteOnly | Unbuffered); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        HANDLE handle = GetStdHandle(m_id);
        if (!leads_somewhere(handle))
            return size; // nowhere to write: the text is dropped, as by a closed stdout
        DWORD mode = 0;
        if (GetConsoleMode(handle, &mode)) {
            // The decoder keeps a character split between two writes for the next.
            const QString text = m_decode(QByteArrayView(data, size));
            const auto* units = reinterpret_cast<const wchar_t*>(text.utf16());
            qsizetype left = text.size();
            while (left > 0) {
                DWORD written = 0;
                const DWORD chunk = static_cast<DWORD>(std::min<qsizetype>(left, 8192));
                if (!WriteConsoleW(handle, units, chunk, &written, nullptr) || written == 0)
                    return -1;
                units += written;
                left -= written;
            }
            return size;
        }
        qint64 done = 0;
        while (done < size) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<qint64>(size - done, 1 << 20));
            if (!WriteFile(handle, data + done, chunk, &written, nullptr) || written == 0)
                return done > 0 ? done : -1;
            done += written;
        }
        return size;
    }

private:
    DWORD m_id;
    QStringDecoder m_decode{QStringConverter::Utf8};
};

} // namespace

std::unique_ptr<QIODevice> standard_stream(Stream stream) {
    return std::make_unique<StandardStream>(stream == Stream::Output ? STD_OUTPUT_HANDLE
                                                                     : STD_ERROR_HANDLE);
}

bool is_terminal(Stream stream) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(stream == Stream::Output ? STD_OUTPUT_HANDLE
                                                                : STD_ERROR_HANDLE),
                          &mode) != 0;
}

QString settings_folder() {
    QString folder;
    PWSTR path = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path)))
        folder = QString::fromWCharArray(path);
    CoTaskMemFree(path);
    if (folder.isEmpty())
        folder = qEnvironmentVariable("APPDATA");
    return QDir::toNativeSeparators(QDir(folder).filePath(QStringLiteral("riapertura")));
}

QString make_private_advice(const QString&) { return {}; }

bool protects_secrets() { return true; }

QString protect_secret(const QString& secret) {
    const QByteArray plain = secret.toUtf8();
    DATA_BLOB in{static_cast<DWORD>(plain.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB out{0, nullptr};
    if (!CryptProtectData(&in, L"riapertura", nullptr, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out))
        return {};
    const QByteArray sealed(reinterpret_cast<const char*>(out.pbData),
                            static_cast<qsizetype>(out.cbData));
    LocalFree(out.pbData);
    return QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> unprotect_secret(const QString& protected_text) {
    const auto decoded = QByteArray::fromBase64Encoding(protected_text.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    QByteArray sealed = decoded.decoded;
    DATA_BLOB in{static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE*>(sealed.data())};
    DATA_BLOB out{0, nullptr};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
        return std::nullopt;
    QByteArray plain(reinterpret_cast<const char*>(out.pbData), static_cast<qsizetype>(out.cbData));
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    const QString secret = QString::fromUtf8(plain);
    plain.fill('\0');
    return secret;
}

QStringList installed_odbc_drivers() {
    // The drivers installed for 64-bit programs, as the ODBC administrator lists them: each a
    // value of this key, "Installed" when it is.
    QStringList drivers;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return drivers;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256] = {};
        wchar_t state[32] = {};
        DWORD name_size = 256;
        DWORD state_size = sizeof state;
        DWORD type = 0;
        const LSTATUS read = RegEnumValueW(key, i, name, &name_size, nullptr, &type,
                                           reinterpret_cast<BYTE*>(state), &state_size);
        if (read == ERROR_NO_MORE_ITEMS)
            break;
        if (read != ERROR_SUCCESS || type != REG_SZ)
            continue;
        state[std::size(state) - 1] = L'\0';
        if (QString::fromWCharArray(state) == QLatin1String("Installed"))
            drivers << QString::fromWCharArray(name, static_cast<qsizetype>(name_size));
    }
    RegCloseKey(key);
    return drivers;
}

QString default_odbc_driver() {
    return server::newest_sql_server_driver(installed_odbc_drivers());
}

QString default_temp_folder() { return QStringLiteral("C:\\WIndows\\Temp\\"); }

} // namespace app::platform
