#include "batch_program.h"

#include <QDir>
#include <stdexcept>

namespace e2e {

BatchProgram::BatchProgram(const test_support::Standin& server, int closing_year)
    : m_server(server), m_closing_year(closing_year),
      m_settings(server.password(), closing_year) {
    if (!m_dir.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    // The log goes to dati/tmp under the working folder, which the installation provides.
    QDir(m_dir.path()).mkpath(QStringLiteral("work/dati/tmp"));
    QDir(m_dir.path()).mkpath(QStringLiteral("temp"));
}

QString BatchProgram::temp_folder() const {
    return m_dir.filePath(QStringLiteral("temp")) + QLatin1Char('/');
}

QString BatchProgram::log_file() const {
    return m_dir.filePath(
        QStringLiteral("work/dati/tmp/log_Riapertura_%1.txt").arg(m_closing_year + 1));
}

QString BatchProgram::work_folder() const {
    return m_dir.filePath(QStringLiteral("work"));
}

BatchResult BatchProgram::run(const QString& company, const QStringList& extra) const {
    const test_support::ProgramRun run = test_support::run_program(
        QStringLiteral(RIAPERTURA_PROGRAM),
        QStringList{QStringLiteral("--batch"), QStringLiteral("--company"), company,
                    QStringLiteral("--yes"), QStringLiteral("--log"), QStringLiteral("--config"),
                    m_settings.path()} +
            test_support::server_arguments(m_server) +
            QStringList{QStringLiteral("--temp"), temp_folder()} + extra,
        {.working_dir = work_folder()});
    return {run.exit_code, run.out_lines(), run.err};
}

} // namespace e2e
