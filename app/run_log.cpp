#include "app/run_log.h"

#include "app/safe_file.h"
#include "db/visible_text.h"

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
    const QString name = path(new_year);
    QString reason;
    // The folder is the installation's: it is not made here. A link at the log's name is
    // not followed: whatever it points to is not the program's to write.
    std::unique_ptr<QFile> file = open_for_append(name, &reason);
    if (!file) {
        const QFileInfo info(name);
        const QString folder = QDir::toNativeSeparators(QStringLiteral("dati/tmp"));
        const QString head =
            QStringLiteral("impossibile aprire il file di log %1 (%2): ").arg(name, reason);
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
    const QByteArray line = encode(QLatin1Char('"') + db::visible_text(lower_caption(caption)) +
                                   QStringLiteral("\"\r\n"));
    if (m_file->write(line) != line.size() || !m_file->flush())
        fail(kLogWriteFailed,
             QStringLiteral("impossibile scrivere nel file di log %1 (%2): liberare spazio sul "
                            "disco o controllare i permessi del file; le righe già scritte "
                            "restano nel file")
                 .arg(QDir::toNativeSeparators(QFileInfo(m_file->fileName()).absoluteFilePath()),
                      m_file->errorString()));
}

} // namespace app
