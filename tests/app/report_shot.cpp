// Saves a picture of the report dialog: report_shot REPORT.html FILE.png, the report as the
// window shows it at the end of a run.
#include "app/report_dialog.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3)
        return 2;
    QFile file(arguments[1]);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QString html = QString::fromUtf8(file.readAll());
    const QRegularExpressionMatch verdict =
        QRegularExpression(QStringLiteral("class='verdict'[^>]*>([^<]*)<")).match(html);
    app::ReportDialog dialog(verdict.captured(1), html, QStringLiteral("report.pdf"));
    dialog.show();
    QTimer::singleShot(300, &dialog, [&] {
        const bool saved = dialog.grab().save(arguments[2]);
        application.exit(saved ? 0 : 1);
    });
    return application.exec();
}
