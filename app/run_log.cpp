#include "app/run_log.h"

#include <QDir>
#include <QLocale>
#include <QStringEncoder>

namespace app {

QString RunLog::path(int new_year) {
    return QDir::toNativeSeparators(QStringLiteral("dati/tmp/log_Riapertura_%1.txt").arg(new_year));
}

QString lower_caption(const QString& caption) {
    return QLocale::system().toLower(caption);
}

void RunLog::open(int new_year) {
    auto file = std::make_unique<QFile>(path(new_year));
    // The folder is the installation's: it is not made here.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
        throw RunLogError(QStringLiteral("impossibile aprire il file di log %1: %2")
                              .arg(file->fileName(), file->errorString())
                              .toStdString());
    m_file = std::move(file);
}

void RunLog::write(const QString& caption) {
    if (!is_open())
        throw RunLogError("il file di log non è aperto");
    QStringEncoder encode(QStringConverter::System);
    const QByteArray line =
        encode(QLatin1Char('"') + lower_caption(caption) + QStringLiteral("\"\r\n"));
    if (m_file->write(line) != line.size() || !m_file->flush())
        throw RunLogError(QStringLiteral("impossibile scrivere nel file di log %1: %2")
                              .arg(m_file->fileName(), m_file->errorString())
                              .toStdString());
}

} // namespace app
