// The event list's cost per caption as the list grows: drives the real window (offscreen
// unless a display is given) with captions and event passes, as a long run does, and prints
// the time per caption for each block of captions.
//
//   riapertura-bench-event-list [CAPTIONS [BLOCK]]    (defaults 200000 and 20000)
#include "app/frmRiapri.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <cstdlib>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int captions = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int block = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20000;
    const run::FixedClock clock(QDateTime(QDate(2024, 3, 2), QTime(9, 0)));
    run::Settings settings;
    settings.years.closing = 2023;
    app::frmRiapri window(settings, clock);
    window.show();
    QTextStream out(stdout);
    out << "captions       us per caption\n";
    QElapsedTimer timer;
    timer.start();
    for (int i = 1; i <= captions; ++i) {
        window.caption(QStringLiteral("Ripristino in corso articolo: ART-%1 - Vite a testa "
                                      "esagonale zincata")
                           .arg(i));
        window.process_events();
        if (i % block == 0) {
            out << QStringLiteral("%1 - %2").arg(i - block + 1, 7).arg(i, 7) << "   "
                << QString::number(static_cast<double>(timer.nsecsElapsed()) / 1000.0 / block, 'f',
                                   2)
                << '\n';
            out.flush();
            timer.restart();
        }
    }
    return 0;
}
