// The real program's batch front end, started through the shared harness against a stand-in:
// its own settings file, working folder and temporary folder, all private to one test.
#pragma once

#include "tests/support/batch_harness.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace e2e {

struct BatchResult {
    int code = -1;
    QStringList out; // standard output, one caption per line
    QString err;     // standard error: the message boxes, as written
};

class BatchProgram {
public:
    // Settings for the sa password of `server`, the FreeTDS driver and this closing year.
    BatchProgram(const test_support::Standin& server, int closing_year);

    // riapertura --batch --company NAME --yes --log, with the server, port, temporary
    // folder and settings file of this test.
    // extra: further arguments (--report DIR).
    BatchResult run(const QString& company, const QStringList& extra = {}) const;

    // Where the backup file goes (ends in a separator) and the run log.
    QString temp_folder() const;
    QString log_file() const;
    QString work_folder() const; // the program's current folder

private:
    const test_support::Standin& m_server;
    int m_closing_year;
    QTemporaryDir m_dir;
    test_support::SettingsFile m_settings;
};

} // namespace e2e
