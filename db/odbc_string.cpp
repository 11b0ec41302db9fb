#include "db/odbc_string.h"

#include <algorithm>

namespace db {

QString odbc_value(const QString& value) {
    const bool plain = !value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('{')) &&
                       !value.contains(QLatin1Char('}')) && !value.contains(QLatin1Char('=')) &&
                       value.trimmed() == value;
    if (plain)
        return value;
    QString braced = value;
    braced.replace(QLatin1String("}"), QLatin1String("}}"));
    return QLatin1Char('{') + braced + QLatin1Char('}');
}

QString odbc_attribute(const QString& key, const QString& value) {
    return key + QLatin1Char('=') + odbc_value(value);
}

std::optional<QString> odbc_lookup(const QString& connection_string, const QString& key) {
    std::optional<QString> found;
    const QString& s = connection_string;
    qsizetype i = 0;
    while (i < s.size()) {
        const qsizetype eq = s.indexOf(QLatin1Char('='), i);
        if (eq < 0)
            break;
        const QString name = s.mid(i, eq - i).trimmed();
        QString value;
        qsizetype next = eq + 1;
        if (next < s.size() && s[next] == QLatin1Char('{')) {
            ++next;
            while (next < s.size()) {
                if (s[next] == QLatin1Char('}')) {
                    if (next + 1 < s.size() && s[next + 1] == QLatin1Char('}')) {
                        value += QLatin1Char('}');
                        next += 2;
                        continue;
                    }
                    ++next;
                    break;
                }
                value += s[next++];
            }
            const qsizetype semi = s.indexOf(QLatin1Char(';'), next);
            next = semi < 0 ? s.size() : semi + 1;
        } else {
            const qsizetype semi = s.indexOf(QLatin1Char(';'), next);
            value = s.mid(next, (semi < 0 ? s.size() : semi) - next);
            next = semi < 0 ? s.size() : semi + 1;
        }
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            found = value;
        i = next;
    }
    return found;
}

std::vector<QString> odbc_readings(const QString& connection_string, const QString& key) {
    std::vector<QString> readings;
    const auto add = [&](const QString& text) {
        if (!text.isEmpty() && std::find(readings.begin(), readings.end(), text) == readings.end())
            readings.push_back(text);
    };
    if (const auto value = odbc_lookup(connection_string, key)) {
        add(*value);
        add(odbc_value(*value));
    }
    const QString& s = connection_string;
    for (qsizetype at = 0; (at = s.indexOf(key + QLatin1Char('='), at, Qt::CaseInsensitive)) >= 0;
         ++at) {
        if (at > 0 && s[at - 1] != QLatin1Char(';') && s[at - 1] != QLatin1Char(' '))
            continue;
        const qsizetype from = at + key.size() + 1;
        if (from < s.size() && s[from] == QLatin1Char('{')) {
            const qsizetype close = s.indexOf(QLatin1String("};"), from);
            const qsizetype end = close < 0 ? s.size() - 1 : close;
            add(s.mid(from + 1, end - from - 1));
            add(s.mid(from, end - from + 1));
        } else {
            const qsizetype semi = s.indexOf(QLatin1Char(';'), from);
            add(s.mid(from, (semi < 0 ? s.size() : semi) - from));
        }
    }
    return readings;
}

} // namespace db
