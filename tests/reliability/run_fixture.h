// What the reliability suites share: a small company loaded on a stand-in, the real
// program run in batch mode against it with a wait limit, and snapshots of databases
// taken row by row.
#pragma once

#include "tests/support/batch_harness.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <ostream>
#include <vector>

namespace reliability {

// The databases of a run: the runs close test_support::closing_year_today().
QString closing_name(const QString& company); // company "#" closing year
QString opening_name(const QString& company); // company "#" the year after

// Variations on the small company, for the hostile-input cases.
struct CompanyData {
    QString slot_name = QStringLiteral("Ditta Prova"); // Ragione_Sociale1 of slot 1
    QString extra_sql;   // run on the company after its rows, batches split by GO lines
    int code_width = 30; // the width of the article code columns
    QString files;       // after CREATE DATABASE name: "ON (...), (...) LOG ON (...)"; empty: none
};

// Creates the closing year's database of `company` with the product's schema and the small
// company's rows. Throws db::Error or test_support::StandinError.
void load_company(const test_support::Standin& server, const QString& company,
                  const CompanyData& data = {});

// The columns that hold the moment of the run.
inline const QStringList kRunTimes = {QStringLiteral("UltimoAggiornamento"),
                                      QStringLiteral("oRAMov")};
QStringList databases(const test_support::Standin& server);

// A settings file of its own for the closing year of the runs.
class Settings : public test_support::SettingsFile {
public:
    explicit Settings(const QString& password, const QString& user = QStringLiteral("sa"),
                      const QByteArray& run_lines = {})
        : SettingsFile(password, test_support::closing_year_today(), user, run_lines) {}
};

using RunResult = test_support::ProgramRun;

// How one batch run is made.
struct RunOptions {
    QString company;
    QString temp_folder; // with its closing separator
    QString settings;    // the settings file
    QString working_dir; // where dati/tmp is looked for; empty: a fresh folder
    bool log = false;    // --log
    bool list = false;   // --list in place of --company NAME --yes
    QStringList more{};  // more arguments, e.g. --rehearsal
    // The program is killed (SIGKILL) as soon as its standard output shows this text.
    QString kill_at{};
    // Three login time-outs: a lost server must be reported well within it. A guard against
    // a hang, not a measure of speed.
    int wait_limit_ms = 45000;
};

// Runs `riapertura --batch --company NAME --yes ...` (or `--batch --list`) against the
// server.
RunResult run_batch(const test_support::Standin& server, const RunOptions& options);

// A clean run and two faults in the per-company steps, for the suites that look at what a
// run shows rather than at where it breaks.
struct StepFault {
    const char* what;
    QStringList fault; // the stand-in's extra arguments
    bool completes;
};
std::vector<StepFault> step_faults(const QString& company);

inline constexpr const char* kCompletion = "APERTURA NUOVO ESERCIZIO ESEGUITA CORRETTAMENTE";

} // namespace reliability

inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << "\n  " << list.join(QStringLiteral("\n  ")).toStdString();
}
inline std::ostream& operator<<(std::ostream& os, const QString& text) {
    return os << text.toStdString();
}
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
