#include "server/connection.h"

#include "db/odbc_string.h"

#include <QFileInfo>
#include <QStringList>
#include <utility>
#include <vector>

namespace server {

namespace {

const QString kInstance = QStringLiteral("SQLEXPRESS");

// An OLE DB value as it is when plain; in double quotes (inner ones doubled) when it holds
// what would end or re-open the item, so that a ";" in a password or an address cannot add
// items of its own.
QString oledb_value(const QString& value) {
    const bool plain = !value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('"')) &&
                       !value.startsWith(QLatin1Char('\'')) && value.trimmed() == value;
    if (plain)
        return value;
    QString quoted = value;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

using Items = std::vector<std::pair<QString, QString>>;

// The items of an OLE DB connection string, quotes undone, in order.
Items parse_oledb(const QString& s) {
    Items items;
    qsizetype i = 0;
    while (i < s.size()) {
        const qsizetype eq = s.indexOf(QLatin1Char('='), i);
        if (eq < 0)
            break;
        const QString key = s.mid(i, eq - i).trimmed();
        qsizetype p = eq + 1;
        while (p < s.size() && s[p] == QLatin1Char(' '))
            ++p;
        QString value;
        if (p < s.size() && (s[p] == QLatin1Char('"') || s[p] == QLatin1Char('\''))) {
            const QChar quote = s[p++];
            while (p < s.size()) {
                if (s[p] == quote) {
                    if (p + 1 < s.size() && s[p + 1] == quote) {
                        value += quote;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                value += s[p++];
            }
            const qsizetype semi = s.indexOf(QLatin1Char(';'), p);
            i = semi < 0 ? s.size() : semi + 1;
        } else {
            const qsizetype semi = s.indexOf(QLatin1Char(';'), p);
            value = s.mid(p, (semi < 0 ? s.size() : semi) - p);
            i = semi < 0 ? s.size() : semi + 1;
        }
        if (!key.isEmpty())
            items.emplace_back(key, value);
    }
    return items;
}

QString item(const Items& items, const QString& key) {
    QString found;
    for (const auto& [k, v] : items) {
        if (k.compare(key, Qt::CaseInsensitive) == 0)
            found = v;
    }
    return found;
}

bool is_freetds(const QString& driver) {
    return driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive) ||
           QFileInfo(driver).fileName().contains(QLatin1String("tdsodbc"), Qt::CaseInsensitive);
}

// The Driver attribute: always braced, the usual form for names with spaces.
QString driver_attribute(const QString& driver) {
    QString braced = driver;
    braced.replace(QLatin1String("}"), QLatin1String("}}"));
    return QStringLiteral("Driver={") + braced + QLatin1Char('}');
}

} // namespace

QString connection_string(const ConnectionSettings& settings, const QString& database) {
    const QStringList parts{
        QStringLiteral("Provider=SQLNCLI11.0"),
        QStringLiteral("Password=") + oledb_value(settings.password),
        QStringLiteral("Persist Security Info=True"),
        QStringLiteral("User ID=sa"),
        QStringLiteral("Initial Catalog=") + oledb_value(database),
        QStringLiteral("Data Source=") + oledb_value(settings.address + QLatin1Char('\\') +
                                                     kInstance + QLatin1Char(',') + settings.port),
    };
    return parts.join(QLatin1Char(';'));
}

QString odbc_connection_string(const QString& oledb_connection_string, const QString& driver) {
    const Items items = parse_oledb(oledb_connection_string);
    const QString data_source = item(items, QStringLiteral("Data Source"));
    QStringList out{driver_attribute(driver)};

    if (is_freetds(driver)) {
        // FreeTDS reads "host\instance,port" as an instance named "instance,port": the port
        // goes in its own attribute. With a port given it connects there and asks no SQL
        // Browser (UDP 1434); without one it asks the browser for the instance's port.
        const qsizetype comma = data_source.lastIndexOf(QLatin1Char(','));
        const QString server = comma < 0 ? data_source : data_source.left(comma);
        const QString port = comma < 0 ? QString() : data_source.mid(comma + 1);
        out << db::odbc_attribute(QStringLiteral("Server"), server);
        if (!port.isEmpty())
            out << db::odbc_attribute(QStringLiteral("Port"), port);
    } else {
        // The SQL Server drivers read "host\instance,port" as the OLE DB provider did.
        out << db::odbc_attribute(QStringLiteral("Server"), data_source);
    }
    out << db::odbc_attribute(QStringLiteral("Database"),
                              item(items, QStringLiteral("Initial Catalog")))
        << db::odbc_attribute(QStringLiteral("UID"), item(items, QStringLiteral("User ID")))
        << db::odbc_attribute(QStringLiteral("PWD"), item(items, QStringLiteral("Password")));

    if (is_freetds(driver)) {
        out << QStringLiteral("TDS_Version=7.4") << QStringLiteral("ClientCharset=UTF-8");
    } else if (driver.contains(QLatin1String("ODBC Driver 18"), Qt::CaseInsensitive)) {
        // Driver 18 insists on a trusted certificate, which an Express instance's self-made
        // one is not; the channel stays encrypted.
        out << QStringLiteral("Encrypt=yes") << QStringLiteral("TrustServerCertificate=yes");
    }
    return out.join(QLatin1Char(';'));
}

void open_connection(db::Connection& connection, const ConnectionSettings& settings,
                     const QString& database) {
    connection.open(odbc_connection_string(connection_string(settings, database), settings.driver),
                    kLoginTimeoutSeconds);
    try {
        connection.execute(QStringLiteral("SET DATEFORMAT dmy"));
    } catch (...) {
        connection.close();
        throw;
    }
}

} // namespace server
