#include "app/settings.h"

#include "app/platform.h"
#include "app/settings_password.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace app {

SettingsError::SettingsError(const QString& message)
    : std::runtime_error(message.toStdString()), m_message(message) {}

QString settings_path(const QString& config_option) {
    if (!config_option.isEmpty())
        return config_option;
    const QString from_environment = qEnvironmentVariable("RIAPERTURA_CONFIG");
    if (!from_environment.isEmpty())
        return from_environment;
    return QDir::toNativeSeparators(
        QDir(platform::settings_folder()).filePath(QStringLiteral("riapertura.ini")));
}

namespace {

void check_private(const QString& path) {
#ifndef Q_OS_WIN
    // Someone else's file could name any library as the driver, and the program loads it.
    if (QFileInfo(path).ownerId() != ::geteuid())
        throw SettingsError(
            QStringLiteral("il file delle impostazioni %1 appartiene a un altro utente; indica la "
                           "libreria del driver che il programma carica e contiene la password "
                           "del server, quindi si legge solo un file proprio: copiarlo, poi "
                           "rendere privata la copia con: chmod 600 FILE")
                .arg(path));
    constexpr auto shared = QFileDevice::ReadGroup | QFileDevice::ReadOther |
                            QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (QFileInfo(path).permissions() & shared)
        throw SettingsError(
            QStringLiteral("il file delle impostazioni %1 può essere letto o modificato da altri "
                           "utenti, e contiene la password del server; renderlo privato con: "
                           "chmod 600 %1")
                .arg(path));
#else
    Q_UNUSED(path);
#endif
}

// A text value; INI splits an unquoted value at its commas, which would mangle it.
QString text_value(const QSettings& ini, const QString& key, const QString& path) {
    const QVariant value = ini.value(key);
    if (value.typeId() == QMetaType::QStringList)
        throw SettingsError(QStringLiteral("%1: il valore di %2 contiene una virgola; scriverlo tra "
                                           "virgolette doppie")
                                .arg(path, key));
    return value.toString();
}

int closing_year(const QSettings& ini, const QString& path) {
    const QString key = QStringLiteral("run/closing_year");
    if (!ini.contains(key))
        return run::kDefaultClosingYear;
    const QString text = text_value(ini, key, path).trimmed();
    bool ok = false;
    const int year = text.toInt(&ok);
    // The database names carry the years in four digits, and the new year is the next one.
    if (!ok || year < 1000 || year > 9998)
        throw SettingsError(QStringLiteral("%1: [run] closing_year deve essere un anno di quattro "
                                           "cifre, come %2, non \"%3\"")
                                .arg(path)
                                .arg(run::kDefaultClosingYear)
                                .arg(text));
    return year;
}

// A number of seconds above 0; the key's default when it is absent.
int seconds(const QSettings& ini, const QString& key, int fallback, const QString& path) {
    if (!ini.contains(key))
        return fallback;
    const QString text = text_value(ini, key, path).trimmed();
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value <= 0)
        throw SettingsError(QStringLiteral("%1: [run] %2 deve essere un numero di secondi maggiore "
                                           "di 0, come %3, non \"%4\"")
                                .arg(path, key.section(QLatin1Char('/'), 1))
                                .arg(fallback)
                                .arg(text));
    return value;
}

// One of the words of `choices` (any letter case), or the default when the key is absent.
int choice(const QSettings& ini, const QString& key, const QStringList& choices, int fallback,
           const QString& path) {
    if (!ini.contains(key))
        return fallback;
    const QString text = text_value(ini, key, path).trimmed();
    for (int i = 0; i < choices.size(); ++i)
        if (text.compare(choices[i], Qt::CaseInsensitive) == 0)
            return i;
    throw SettingsError(QStringLiteral("%1: [%2] %3 deve essere %4, non \"%5\"")
                            .arg(path, key.section(QLatin1Char('/'), 0, 0),
                                 key.section(QLatin1Char('/'), 1),
                                 choices.join(QStringLiteral(", ")), text));
}

server::Encryption encryption(const QSettings& ini, const QString& path) {
    server::Encryption e;
    const int encrypt = choice(ini, QStringLiteral("connection/encrypt"),
                               {QStringLiteral("no"), QStringLiteral("yes"), QStringLiteral("strict")},
                               1, path);
    e.encrypt = encrypt == 0 ? server::Encrypt::No
                : encrypt == 1 ? server::Encrypt::Yes
                               : server::Encrypt::Strict;
    e.trust_server_certificate =
        choice(ini, QStringLiteral("connection/trust_server_certificate"),
               {QStringLiteral("no"), QStringLiteral("yes")}, 1, path) == 1;
    return e;
}

server::Authentication authentication(const QSettings& ini, const QString& path) {
    const QString text =
        text_value(ini, QStringLiteral("connection/authentication"), path).trimmed();
    if (text.isEmpty() || text.compare(QLatin1String("sql"), Qt::CaseInsensitive) == 0)
        return server::Authentication::Sql;
    if (text.compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0)
        return server::Authentication::Windows;
    throw SettingsError(QStringLiteral("%1: [connection] authentication deve essere sql (un "
                                       "login di SQL Server con la sua password) oppure windows "
                                       "(l'utente di Windows), non \"%2\"")
                            .arg(path, text));
}

} // namespace

run::Settings load_settings(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        const QString advice = platform::make_private_advice(path);
        throw SettingsError(
            QStringLiteral("manca il file delle impostazioni %1. Avviare riapertura senza "
                           "--batch: la finestra \"Impostazioni di collegamento\" chiede il "
                           "server e la password e lo scrive. Oppure crearlo dall'esempio "
                           "riapertura.ini.example, con una sezione [connection] che indichi "
                           "password=\"...\" (la password del login sa del server); %2")
                .arg(QDir::toNativeSeparators(path),
                     advice.isEmpty()
                         ? QStringLiteral("al primo avvio il programma la protegge per "
                                          "l'utente di Windows.")
                         : advice));
    }
    if (!info.isFile() || !info.isReadable())
        throw SettingsError(QStringLiteral("il file delle impostazioni %1 non si può leggere").arg(path));
    check_private(path);

    const QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        throw SettingsError(
            QStringLiteral("il file delle impostazioni %1 non è un file INI valido").arg(path));

    run::Settings settings;
    settings.path = path;
    settings.connection.address = text_value(ini, QStringLiteral("connection/server"), path).trimmed();
    settings.connection.port = text_value(ini, QStringLiteral("connection/port"), path).trimmed();
    const QString driver = text_value(ini, QStringLiteral("connection/driver"), path).trimmed();
    settings.connection.driver = driver.isEmpty() ? platform::default_odbc_driver() : driver;
    const QString user = text_value(ini, QStringLiteral("connection/user"), path).trimmed();
    if (!user.isEmpty())
        settings.connection.user = user;
    settings.connection.authentication = authentication(ini, path);
    if (settings.connection.authentication == server::Authentication::Windows) {
        if (server::is_freetds_driver(settings.connection.driver))
            throw SettingsError(path + QStringLiteral(": ") +
                                server::windows_authentication_refusal(settings.connection.driver));
    } else {
        settings.connection.password = read_password(
            text_value(ini, QStringLiteral("connection/password"), path),
            text_value(ini, QStringLiteral("connection/password_protected"), path), path,
            settings.connection.user);
    }
    settings.years.closing = closing_year(ini, path);
    settings.connection.statement_timeout_s = seconds(
        ini, QStringLiteral("run/statement_timeout_s"), run::kDefaultStatementTimeout, path);
    settings.backup_timeout_s =
        seconds(ini, QStringLiteral("run/backup_timeout_s"), run::kDefaultBackupTimeout, path);
    settings.connection.encryption = encryption(ini, path);
    settings.row_at_a_time = choice(ini, QStringLiteral("bench/row_at_a_time"),
                                    {QStringLiteral("no"), QStringLiteral("yes")}, 0, path) == 1;
    return settings;
}

} // namespace app
