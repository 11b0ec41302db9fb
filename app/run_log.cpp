#include "app/run_log.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStringEncoder>

namespace app {

namespace {

const QString kUntick = QStringLiteral("oppure togliere la spunta a \"Crea file Log\"");

[[noreturn]] void fail(std::int32_t number, const QString& text) {
    // No SQLSTATE: the number is the one the operator is shown.
    throw db::Error({db::Diagnostic{QString(), number, text}});
}

} // namespace

QString RunLog::path(int new_year) {
    return QDir::toNativeSeparators(QStringLiteral("dati/tmp/log_Riapertura_%1.txt").arg(new_year));
}

QString lower_caption(const QString& caption) {
    return QLocale::system().toLower(caption);
}

void RunLog::open(int new_year) {
    auto file = std::make_unique<QFile>(path(new_year));
    // The folder is the installation's: it is not made here.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        const QFileInfo info(file->fileName());
        const QString folder = QDir::toNativeSeparators(QStringLiteral("dati/tmp"));
        const QString head = QStringLiteral("impossibile aprire il file di log %1 (%2): ")
                                 .arg(file->fileName(), file->errorString());
        if (!info.absoluteDir().exists())
            fail(kLogFolderMissing,
                 head + QStringLiteral("creare la cartella %1 nella cartella %2, ")
                            .arg(folder, QDir::toNativeSeparators(QDir::currentPath())) +
                     kUntick);
        fail(kLogNotOpened,
             head + QStringLiteral("controllare che %1 sia un file che l'utente può scrivere, ")
                        .arg(QDir::toNativeSeparators(info.absoluteFilePath())) +
                 kUntick);
    }
    m_file = std::move(file);
}

void RunLog::write(const QString& caption) {
    if (!is_open())
        fail(kLogNotOpened, QStringLiteral("il file di log non è aperto: ") + kUntick);
    QStringEncoder encode(QStringConverter::System);
    const QByteArray line =
        encode(QLatin1Char('"') + lower_caption(caption) + QStringLiteral("\"\r\n"));
    if (m_file->write(line) != line.size() || !m_file->flush())
        fail(kLogWriteFailed,
             QStringLiteral("impossibile scrivere nel file di log %1 (%2): liberare spazio sul "
                            "disco o controllare i permessi del file; le righe già scritte "
                            "restano nel file")
                 .arg(QDir::toNativeSeparators(QFileInfo(m_file->fileName()).absoluteFilePath()),
                      m_file->errorString()));
}

} // namespace app
