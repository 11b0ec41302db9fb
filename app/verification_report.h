// The verification report: the same content as HTML (for the window and the file beside the
// run log) and as a PDF, and the few lines the batch front end prints.
#pragma once

#include "yearopen/verification.h"

#include <QString>
#include <QStringList>

namespace app {

// "Verifica superata" or "Verifica NON superata: N differenze".
QString verdict(const yearopen::verification::Reconciliation& r);

QString report_html(const yearopen::verification::Reconciliation& r);

// The verdict first, then one line per company and one for the closing year.
QStringList summary_lines(const yearopen::verification::Reconciliation& r);

// verifica_Riapertura_<new year>_<company> with what a file name cannot hold replaced.
QString report_base_name(const yearopen::verification::Reconciliation& r);

struct ReportFiles {
    QString html, pdf;
};

// Writes both files into folder (created when missing). Throws std::runtime_error with a
// message for the operator when a file cannot be written.
ReportFiles write_report(const yearopen::verification::Reconciliation& r, const QString& folder);

// The PDF alone, at a path of the operator's choosing.
void write_pdf(const QString& html, const QString& path);

// Where the report goes by default: dati/tmp under the current folder, beside the run log.
QString default_report_folder();

} // namespace app
