#include "app/settings_password.h"

#include "app/platform.h"
#include "app/settings.h"
#include "app/settings_writer.h"

#include <QFile>
#include <QList>
#include <QSaveFile>

namespace app {

namespace {

void protect_in_file(const QString& path, const QString& password) {
    const QString sealed = platform::protect_secret(password);
    if (sealed.isEmpty())
        throw SettingsError(QStringLiteral("%1: Windows non ha potuto proteggere la password per "
                                           "questo utente (CryptProtectData ha rifiutato)")
                                .arg(path));
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw SettingsError(QStringLiteral("il file delle impostazioni %1 non si può leggere").arg(path));
    const std::optional<QByteArray> rewritten = with_protected_password(in.readAll(), sealed);
    in.close();
    if (!rewritten)
        throw SettingsError(QStringLiteral("%1: la riga password della sezione [connection] non è "
                                           "stata trovata per proteggerla; scriverla come "
                                           "password=\"...\"")
                                .arg(path));
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(*rewritten) != rewritten->size() ||
        !out.commit())
        throw SettingsError(
            QStringLiteral("il file delle impostazioni %1 contiene la password in chiaro e non si "
                           "può riscrivere con la password protetta (%2); permettere a questo "
                           "utente di modificare il file")
                .arg(path, out.errorString()));
}

} // namespace

QString read_password(const QString& clear, const QString& protected_text, const QString& path,
                      const QString& login) {
    const QString sealed = protected_text.trimmed();
    if (!clear.isEmpty()) {
        if (platform::protects_secrets())
            protect_in_file(path, clear);
        return clear;
    }
    if (!sealed.isEmpty()) {
        if (!platform::protects_secrets())
            throw SettingsError(QStringLiteral("%1: password_protected della sezione [connection] "
                                               "può leggerla solo l'utente di Windows che l'ha "
                                               "scritta; impostare invece password")
                                    .arg(path));
        if (auto password = platform::unprotect_secret(sealed); password && !password->isEmpty())
            return *password;
        throw SettingsError(QStringLiteral("%1: password_protected della sezione [connection] è "
                                           "stata scritta per un altro utente o computer "
                                           "Windows, oppure è rovinata; sostituirla con "
                                           "password=\"...\" in chiaro, che il programma "
                                           "protegge di nuovo al prossimo avvio")
                                .arg(path));
    }
    throw SettingsError(QStringLiteral("%1: manca password nella sezione [connection]; "
                                       "impostarla alla password del login %2 del server")
                            .arg(path, login));
}

std::optional<QByteArray> with_protected_password(const QByteArray& content,
                                                  const QString& protected_text) {
    QList<QByteArray> lines = content.split('\n');
    QByteArray section;
    bool written = false;
    QByteArray out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const bool last = i + 1 == lines.size();
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[') && trimmed.endsWith(']'))
            section = trimmed.mid(1, trimmed.size() - 2).trimmed().toLower();
        const QByteArray key = ini_key(line);
        if (section == "connection" && (key == "password" || key == "password_protected")) {
            if (key == "password_protected" || written)
                continue;
            written = true;
            const QByteArray ending = line.endsWith('\r') ? "\r" : "";
            qsizetype indent = 0;
            while (indent < line.size() && (line[indent] == ' ' || line[indent] == '\t'))
                ++indent;
            out += line.left(indent) + "password_protected=" + protected_text.toLatin1() + ending;
        } else {
            out += line;
        }
        if (!last)
            out += '\n';
    }
    if (!written)
        return std::nullopt;
    return out;
}

} // namespace app
