// riapertura-icon OUT SIZE...: the window's logo as the icons a desktop shows, one
// OUT/<SIZE>x<SIZE>/riapertura.png for each size. The logo is drawn as at 64 x 64 (the
// scalable icon riapertura.svg is the same drawing) and scaled, so that its lines keep
// their proportions at every size.
#include "app/logo.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QTextStream>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    QTextStream err(stderr);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 3) {
        err << "usage: riapertura-icon OUT SIZE...\n";
        return 2;
    }
    constexpr int kDrawnAt = 64;
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        bool ok = false;
        const int size = arguments[i].toInt(&ok);
        if (!ok || size < 16 || size > 1024) {
            err << "riapertura-icon: a size is a number of pixels from 16 to 1024, not \""
                << arguments[i] << "\"\n";
            return 2;
        }
        const QString folder = QDir(arguments[1]).filePath(QStringLiteral("%1x%1").arg(size));
        const QString file = QDir(folder).filePath(QStringLiteral("riapertura.png"));
        const QPixmap logo =
            app::make_logo(QSize(kDrawnAt, kDrawnAt), qreal(size) / kDrawnAt);
        if (!QDir().mkpath(folder) || logo.width() != size || !logo.save(file, "PNG")) {
            err << "riapertura-icon: cannot write " << file << '\n';
            return 1;
        }
    }
    return 0;
}
