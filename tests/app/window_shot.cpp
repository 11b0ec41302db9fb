// Saves a picture of the window as it starts: window_shot FILE.png
#include "app/frmRiapri.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("riapertura"));
    if (argc < 2)
        return 2;
    app::Settings settings;
    settings.password = QStringLiteral("unused");
    const server::FixedClock clock(QDateTime(QDate(settings.years.opening(), 3, 2), QTime(9, 0)));
    app::frmRiapri window(settings, clock);
    window.show();
    const QString path = QString::fromLocal8Bit(argv[1]);
    QTimer::singleShot(300, &window, [&] {
        const bool saved = window.grab().save(path);
        application.exit(saved ? 0 : 1);
    });
    return application.exec();
}
