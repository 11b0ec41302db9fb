// What the reliability suites share besides the harness (tests/support/batch_harness.h,
// which runs the real program): a small company loaded on a stand-in, the names of its two
// years, the settings file for them, and the faults the suites run it under.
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
