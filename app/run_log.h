// The run log: every progress caption, lower-cased and in double quotes, one line each,
// appended to dati/tmp/log_Riapertura_<new year>.txt under the current folder, in the
// system's code page.
#pragma once

#include <QFile>
#include <QString>
#include <memory>
#include <stdexcept>

namespace app {

class RunLogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RunLog {
public:
    // The log's path for a new year, relative to the current folder.
    static QString path(int new_year);

    bool is_open() const { return m_file && m_file->isOpen(); }
    // Opens the file for appending; it stays open until the program ends. Throws RunLogError.
    void open(int new_year);
    // Writes one caption as a line and flushes it, so that nothing is lost if the program
    // ends. Throws RunLogError when the disk refuses it.
    void write(const QString& caption);

private:
    std::unique_ptr<QFile> m_file;
};

// The lower case of a caption as the event list and the log show it.
QString lower_caption(const QString& caption);

} // namespace app
