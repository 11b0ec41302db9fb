#include "app/progress_text.h"

#include <QLocale>
#include <algorithm>

namespace app {

namespace {

QString of_total(const QString& what, const run::Progress& p) {
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    QString text = what + italian.toString(static_cast<qlonglong>(p.done));
    if (p.total > 0)
        text += QStringLiteral(" di ") + italian.toString(static_cast<qlonglong>(p.total));
    return text;
}

QString percent(const QString& what, const run::Progress& p) {
    return p.done > 0 ? what + QStringLiteral(": %1%").arg(p.done) : what + QStringLiteral("...");
}

} // namespace

QString progress_text(const run::Progress& p) {
    using run::Work;
    switch (p.work) {
    case Work::None:
        break;
    case Work::Backup:
        return percent(QStringLiteral("Copia di salvataggio del database in corso"), p);
    case Work::Restore:
        return percent(QStringLiteral("Ripristino della copia come nuovo database in corso"), p);
    case Work::Articles:
        return of_total(QStringLiteral("Ripristino magazzino: articolo "), p);
    case Work::OpeningStock:
        return of_total(QStringLiteral("Movimenti di magazzino: articolo "), p);
    case Work::AccountingMovements:
        return of_total(QStringLiteral("Movimenti contabili: movimento "), p);
    }
    return {};
}

int progress_per_mille(const run::Progress& p) {
    if (p.total <= 0)
        return -1;
    return static_cast<int>(std::clamp<std::int64_t>(p.done * 1000 / p.total, 0, 1000));
}

} // namespace app
