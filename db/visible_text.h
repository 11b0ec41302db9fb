// Text from outside the program (a server's messages, names and values read from a
// database, another client's program name) shown on a terminal or written to the log:
// its control characters are written out as "\xNN", so that none reaches a
// terminal as a command and none starts a line the program did not write.
#pragma once

#include <QString>

namespace db {

// Every control character made visible: the text stays on one line.
QString visible_text(const QString& text);

// The same, except the line breaks ("\r\n" or "\n") of a text the program composed, which
// stay line breaks. For the program's own messages, whose outside parts are made visible
// where they come in.
QString visible_lines(const QString& text);

} // namespace db
