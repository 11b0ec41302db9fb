#include "batch_program.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <stdexcept>

namespace e2e {

int closing_year_today() {
    return QDate::currentDate().year() - 1;
}

BatchProgram::BatchProgram(const test_support::Standin& server, int closing_year)
    : m_server(server), m_closing_year(closing_year) {
    if (!m_dir.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    // The log goes to dati/tmp under the working folder, which the installation provides.
    QDir(m_dir.path()).mkpath(QStringLiteral("work/dati/tmp"));
    QDir(m_dir.path()).mkpath(QStringLiteral("temp"));

    QFile config(m_dir.filePath(QStringLiteral("riapertura.ini")));
    if (!config.open(QIODevice::WriteOnly) ||
        !config.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw std::runtime_error("cannot write the settings file");
    config.write(QStringLiteral("[connection]\npassword=%1\ndriver=%2\n[run]\nclosing_year=%3\n")
                     .arg(server.password(), test_support::Standin::driver())
                     .arg(closing_year)
                     .toUtf8());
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
    QProcess process;
    process.setWorkingDirectory(m_dir.filePath(QStringLiteral("work")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("RIAPERTURA_CONFIG"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(RIAPERTURA_PROGRAM),
                  QStringList{QStringLiteral("--batch"), QStringLiteral("--company"), company,
                   QStringLiteral("--yes"), QStringLiteral("--log"), QStringLiteral("--config"),
                   m_dir.filePath(QStringLiteral("riapertura.ini")), QStringLiteral("--server"),
                   m_server.address(), QStringLiteral("--port"), QString::number(m_server.port()),
                   QStringLiteral("--temp"), temp_folder()} +
                      extra);
    BatchResult result;
    if (!process.waitForStarted() || !process.waitForFinished(-1))
        throw std::runtime_error("cannot run " RIAPERTURA_PROGRAM);
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    QString out = QString::fromUtf8(process.readAllStandardOutput());
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    result.out = out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace e2e
