#include "db/visible_text.h"

namespace db {

namespace {

// C0, DEL and C1: the characters a terminal may take as commands.
bool is_control(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

QString escaped(const QString& text, bool keep_line_breaks) {
    qsizetype i = 0;
    while (i < text.size() && !is_control(text.at(i).unicode()))
        ++i;
    if (i == text.size())
        return text;
    QString out = text.left(i);
    out.reserve(text.size() + 16);
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (!is_control(c)) {
            out += QChar(c);
        } else if (keep_line_breaks && c == u'\n') {
            out += QLatin1Char('\n');
        } else if (keep_line_breaks && c == u'\r' && i + 1 < text.size() &&
                   text.at(i + 1) == QLatin1Char('\n')) {
            out += QStringLiteral("\r\n");
            ++i;
        } else if (c < 0x100) {
            out += QStringLiteral("\\x%1").arg(static_cast<unsigned>(c), 2, 16, QLatin1Char('0'));
        }
    }
    return out;
}

} // namespace

QString visible_text(const QString& text) {
    return escaped(text, false);
}

QString visible_lines(const QString& text) {
    return escaped(text, true);
}

} // namespace db
