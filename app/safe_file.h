// Files the program writes (the run log, the reports) are never written through a link that
// someone planted in their place: a report is made anew beside its name and put in its
// place in one step, which replaces a link rather than writing where it points; the log,
// which is appended to, is opened only when its name is a plain file of its own.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>

namespace app {

// Writes bytes as the file at path: into a new file in the same folder, then renamed over
// path. Throws std::runtime_error naming the file and the reason.
void write_file_replacing(const QString& path, const QByteArray& bytes);

// Opens path for appending, creating it when missing, without following a symbolic link
// (or, on Windows, any reparse point) at its name. Returns nullptr with *error set when it
// cannot; a link or anything but a plain file is refused with that said.
std::unique_ptr<QFile> open_for_append(const QString& path, QString* error);

} // namespace app
