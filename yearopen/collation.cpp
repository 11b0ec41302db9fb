#include "yearopen/collation.h"

namespace yearopen {
namespace {

QString strip_blanks(const QString& text, bool leading, bool trailing) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (leading && begin < end && text[begin] == QLatin1Char(' '))
        ++begin;
    while (trailing && end > begin && text[end - 1] == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QString trim_blanks(const QString& text) {
    return strip_blanks(text, true, true);
}

QString server_upper(const QString& text) {
    // Only characters of the basic plane change: the halves of a surrogate pair are two
    // characters to the server, neither with an upper case of its own.
    QString out = text;
    for (QChar& c : out) {
        const char32_t upper = QChar::toUpper(static_cast<char32_t>(c.unicode()));
        if (!QChar::requiresSurrogates(upper))
            c = QChar(static_cast<char16_t>(upper));
    }
    return out;
}

QString search_key(const QString& code) {
    return server_upper(trim_blanks(code));
}

QString article_key(const QString& code) {
    return code.startsWith(QLatin1Char(' ')) ? collation_key(code) : search_key(code);
}

QString collation_key(const QString& text) {
    return server_upper(strip_blanks(text, false, true));
}

QString as_text(const db::Value& value) {
    return std::visit(
        [](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, db::Null>)
                return {};
            else if constexpr (std::is_same_v<T, QString>)
                return v;
            else if constexpr (std::is_same_v<T, bool>)
                return v ? QStringLiteral("True") : QStringLiteral("False");
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return QString::number(v);
            else if constexpr (std::is_same_v<T, double>)
                return QString::number(v, 'g', 15);
            else if constexpr (std::is_same_v<T, QDate>)
                return v.toString(QStringLiteral("dd/MM/yyyy"));
            else if constexpr (std::is_same_v<T, QTime>)
                return v.toString(QStringLiteral("HH:mm:ss"));
            else
                return v.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        },
        value);
}

} // namespace yearopen
