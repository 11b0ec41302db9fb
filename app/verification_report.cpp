#include "app/verification_report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>
#include <stdexcept>

namespace app {

namespace v = yearopen::verification;

namespace {

QString esc(const QString& s) {
    return s.toHtmlEscaped();
}

// Up to six decimals, without the zeros that follow the last significant one.
QString number(double x) {
    const QLocale italian(QLocale::Italian);
    QString text = italian.toString(x, 'f', 6);
    const QString point = italian.decimalPoint();
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
}

QString count(std::int64_t n) {
    return QLocale(QLocale::Italian).toString(static_cast<qlonglong>(n));
}

QString mark(bool ok) {
    return ok ? QStringLiteral("<td class='ok'>ok</td>")
              : QStringLiteral("<td class='ko'>DIFFERENZA</td>");
}

QString row(const QStringList& cells, const QString& tail = {}) {
    QString out = QStringLiteral("<tr>");
    for (const QString& c : cells)
        out += QStringLiteral("<td>") + c + QStringLiteral("</td>");
    return out + tail + QStringLiteral("</tr>\n");
}

QString head(const QStringList& cells) {
    QString out = QStringLiteral("<tr>");
    for (const QString& c : cells)
        out += QStringLiteral("<th>") + c + QStringLiteral("</th>");
    return out + QStringLiteral("</tr>\n");
}

QString table(const QString& rows) {
    return QStringLiteral("<table cellspacing='0' cellpadding='3' border='1'>\n") + rows +
           QStringLiteral("</table>\n");
}

QString stock_section(const v::StockCheck& s) {
    QString out = QStringLiteral("<h3>Magazzino</h3>\n");
    QString rows = head({QString(), QStringLiteral("Deposito 01"), QStringLiteral("Deposito 02")});
    rows += row({QStringLiteral("Articoli con giacenza (anno in chiusura)"), count(s.stocked[0]),
                 count(s.stocked[1])});
    rows += row({QStringLiteral("Movimenti di riapertura (nuovo anno)"), count(s.movements[0]),
                 count(s.movements[1])});
    rows += row({QStringLiteral("Totale giacenze dell'anno in chiusura"),
                 number(s.closing_total[0]), number(s.closing_total[1])});
    rows += row({QStringLiteral("Totale movimenti di riapertura"), number(s.opening_total[0]),
                 number(s.opening_total[1])});
    // The register of the new year no longer holds the blocked articles the initialisation
    // removed: their stock is the step between the two totals, so the table adds up as read.
    rows += row({QStringLiteral("Meno le giacenze degli articoli bloccati tolti dall'anagrafica"),
                 number(-s.blocked_total[0]), number(-s.blocked_total[1])});
    rows += row({QStringLiteral("Totale giacenze ricalcolate nel nuovo anno"),
                 number(s.recomputed_total[0]), number(s.recomputed_total[1])});
    out += table(rows);
    out += QStringLiteral("<p>Articoli nell'anno in chiusura: %1. Altri movimenti di magazzino "
                          "nel nuovo anno: %2%3</p>\n")
               .arg(count(s.articles), count(s.other_movements),
                    s.other_movements ? QStringLiteral(" (DIFFERENZA: attesi 0)") : QString());
    if (!s.blocked_removed.empty()) {
        QStringList codes;
        for (const QString& c : s.blocked_removed)
            codes << esc(c);
        out += QStringLiteral("<p>Articoli bloccati tolti dall'anagrafica del nuovo anno (la "
                              "loro giacenza è riportata nei movimenti): %1</p>\n")
                   .arg(codes.join(QStringLiteral(", ")));
    }
    if (s.differences.empty()) {
        out += QStringLiteral("<p>Ogni articolo: giacenze, movimenti di riapertura e giacenze "
                              "ricalcolate coincidono.</p>\n");
    } else {
        QString d = head({QStringLiteral("Codice"), QStringLiteral("Descrizione"),
                          QStringLiteral("Confronto"), QStringLiteral("Anno in chiusura"),
                          QStringLiteral("Nuovo anno")});
        for (const v::StockDifference& x : s.differences)
            d += row({esc(x.code), esc(x.description), esc(x.what), number(x.closing),
                      number(x.new_year)});
        out += QStringLiteral("<p class='ko'>Differenze di magazzino: %1</p>\n")
                   .arg(s.differences.size()) +
               table(d);
    }
    return out;
}

QString accounting_section(const v::AccountingCheck& a) {
    QString out = QStringLiteral("<h3>Movimenti contabili</h3>\n");
    QString rows = head({QStringLiteral("Tipo documento"), QStringLiteral("Da riportare"),
                         QStringLiteral("Totale"), QStringLiteral("Copiati"),
                         QStringLiteral("Totale copie"), QStringLiteral("Esito")});
    for (const v::DocumentTypeLine& l : a.types)
        rows += row({esc(l.type), count(l.closing_rows), number(l.closing_total),
                     count(l.new_rows), number(l.new_total)},
                    mark(!l.differs()));
    out += table(rows);
    out += QStringLiteral("<p>Movimenti dell'anno in chiusura: %1, da riportare: %2, copiati: "
                          "%3.")
               .arg(count(a.closing_rows), count(a.carried_rows), count(a.copies));
    if (a.first_number)
        out += QStringLiteral(" Numeri presi dalle copie: dal %1 al %2; contatore "
                              "Progr_Mov_Cont: %3%4.")
                   .arg(count(*a.first_number), count(*a.last_number), count(a.counter),
                        a.counter < *a.last_number ? QStringLiteral(" (DIFFERENZA)") : QString());
    out += QStringLiteral("</p>\n");
    const auto listing = [](const std::vector<v::RefusedRow>& rows) {
        QString r = head({QStringLiteral("N. movimento"), QStringLiteral("Tipo documento"),
                          QStringLiteral("Numero documento"), QStringLiteral("Cliente/fornitore"),
                          QStringLiteral("Motivo")});
        for (const v::RefusedRow& x : rows)
            r += row({count(x.number), esc(x.type), esc(x.document), esc(x.counterpart),
                      esc(x.reason)});
        return table(r);
    };
    if (!a.refused.empty())
        out += QStringLiteral("<p>Movimenti non riportati (scartati per i loro dati): %1</p>\n")
                   .arg(a.refused.size()) +
               listing(a.refused);
    if (!a.not_copied.empty())
        out += QStringLiteral("<p class='ko'>Movimenti da riportare senza copia (rifiutati "
                              "dalla tabella o mancanti): %1</p>\n")
                   .arg(a.not_copied.size()) +
               listing(a.not_copied);
    return out;
}

QString archives_section(const v::CompanyCheck& c) {
    QString rows = head({QStringLiteral("Archivio"), QStringLiteral("Righe"),
                         QStringLiteral("Esito")});
    for (const v::RowCount& a : c.archives)
        rows += row({esc(a.table), count(a.rows)}, mark(a.rows == 0));
    QString counters = head({QStringLiteral("Contatore"), QStringLiteral("Valore"),
                             QStringLiteral("Atteso"), QStringLiteral("Esito")});
    for (const v::CounterValue& k : c.counters) {
        const bool cont = k.name.compare(QStringLiteral("Progr_Mov_Cont"), Qt::CaseInsensitive) == 0;
        counters += row({esc(k.name), count(k.value), count(k.expected)},
                        mark(cont ? k.value >= k.expected : k.value == k.expected));
    }
    return QStringLiteral("<h3>Archivi svuotati</h3>\n") + table(rows) +
           QStringLiteral("<h3>Contatori dopo la riapertura</h3>\n") + table(counters);
}

QString closing_section(const v::Reconciliation& r) {
    QString out = QStringLiteral("<h2>Anno in chiusura %1</h2>\n").arg(esc(r.closing_database));
    if (!r.closing_year)
        return out + QStringLiteral("<p class='ko'>Confronto non eseguito.</p>\n");
    const std::vector<QString> changed = r.closing_year->changed();
    out += changed.empty()
               ? QStringLiteral("<p>Invariato: righe e checksum di ogni tabella uguali prima e "
                                "dopo la riapertura.</p>\n")
               : QStringLiteral("<p class='ko'>Tabelle cambiate durante la riapertura: %1</p>\n")
                     .arg(changed.size());
    QString rows = head({QStringLiteral("Tabella"), QStringLiteral("Righe prima"),
                         QStringLiteral("Righe dopo"), QStringLiteral("Checksum prima"),
                         QStringLiteral("Checksum dopo"), QStringLiteral("Esito")});
    const auto find = [](const v::Snapshot& s, const QString& t) -> const v::TableSnapshot* {
        for (const v::TableSnapshot& x : s)
            if (x.table.compare(t, Qt::CaseInsensitive) == 0)
                return &x;
        return nullptr;
    };
    const auto sum = [](const v::TableSnapshot* x) {
        return !x ? QStringLiteral("-")
                  : x->checksum ? QString::number(*x->checksum) : QStringLiteral("(vuota)");
    };
    v::Snapshot all = r.closing_year->before;
    for (const v::TableSnapshot& x : r.closing_year->after)
        if (!find(all, x.table))
            all.push_back(x);
    for (const v::TableSnapshot& x : all) {
        const v::TableSnapshot* b = find(r.closing_year->before, x.table);
        const v::TableSnapshot* a = find(r.closing_year->after, x.table);
        rows += row({esc(x.table), b ? count(b->rows) : QStringLiteral("-"),
                     a ? count(a->rows) : QStringLiteral("-"), sum(b), sum(a)},
                    mark(a && b && *a == *b));
    }
    return out + table(rows);
}

} // namespace

QString verdict(const v::Reconciliation& r) {
    const int n = r.differences();
    return n == 0 ? QStringLiteral("Verifica superata")
                  : QStringLiteral("Verifica NON superata: %1 differenze").arg(n);
}

QString report_html(const v::Reconciliation& r) {
    const QString title =
        (r.rehearsal ? QStringLiteral("Prova di riapertura (nessuna modifica) ")
                     : QStringLiteral("Riapertura ")) +
        QString::number(r.new_year) + QStringLiteral(" di ") + r.company;
    QString out = QStringLiteral(
        "<html><head><meta charset='utf-8'><title>%1</title><style>"
        "body{font-family:sans-serif;font-size:9pt} th{background:#dde4ee;text-align:left}"
        "td.ok{color:#1a7f37} td.ko,p.ko{color:#b00020;font-weight:bold}"
        "p.verdict{font-size:16pt;font-weight:bold}</style></head><body>\n")
                      .arg(esc(title));
    out += QStringLiteral("<p class='verdict' style='color:%1'>%2</p>\n")
               .arg(r.passed() ? QStringLiteral("#1a7f37") : QStringLiteral("#b00020"),
                    esc(verdict(r)));
    out += QStringLiteral("<h1>%1</h1>\n").arg(esc(title));
    out += QStringLiteral("<p>Anno in chiusura: %1 &mdash; nuovo anno: %2 &mdash; %3</p>\n")
               .arg(esc(r.closing_database), esc(r.new_database),
                    r.at.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    if (r.rehearsal)
        out += QStringLiteral("<p>Prova eseguita in un database a parte, poi eliminato: l'anno "
                              "in chiusura non è stato messo in uso esclusivo e nessun utente è "
                              "stato scollegato.</p>\n");
    for (const QString& f : r.failures)
        out += QStringLiteral("<p class='ko'>%1</p>\n").arg(esc(f));
    if (!r.row_by_row.empty()) {
        out += QStringLiteral("<p>Scritto riga per riga anziché in blocco dal server:</p>\n<ul>\n");
        for (const QString& why : r.row_by_row)
            out += QStringLiteral("<li>%1</li>\n").arg(esc(why));
        out += QStringLiteral("</ul>\n");
    }
    if (r.companies.empty())
        out += QStringLiteral("<p>Nessuna azienda attiva elaborata.</p>\n");
    for (const v::CompanyCheck& c : r.companies) {
        out += QStringLiteral("<h2>Azienda n. %1 &mdash; %2</h2>\n").arg(c.slot).arg(esc(c.name));
        out += QStringLiteral("<p>Differenze: %1</p>\n").arg(c.differences());
        out += stock_section(c.stock) + accounting_section(c.accounting) + archives_section(c);
    }
    out += closing_section(r);
    return out + QStringLiteral("</body></html>\n");
}

QStringList summary_lines(const v::Reconciliation& r) {
    QStringList out{verdict(r)};
    for (const QString& f : r.failures)
        out << f;
    for (const QString& why : r.row_by_row)
        out << QStringLiteral("riga per riga: ") + why;
    for (const v::CompanyCheck& c : r.companies) {
        const v::StockCheck& s = c.stock;
        const v::AccountingCheck& a = c.accounting;
        out << QStringLiteral("azienda n. %1 %2: %3 differenze; magazzino: %4 articoli, "
                              "movimenti di riapertura 01: %5 (totale %6), 02: %7 (totale %8); "
                              "contabilità: %9 movimenti da riportare, %10 copiati, %11 scartati")
                   .arg(c.slot)
                   .arg(c.name)
                   .arg(c.differences())
                   .arg(s.articles)
                   .arg(s.movements[0])
                   .arg(number(s.opening_total[0]))
                   .arg(s.movements[1])
                   .arg(number(s.opening_total[1]))
                   .arg(a.carried_rows)
                   .arg(a.copies)
                   .arg(a.refused.size());
        for (const v::StockDifference& d : s.differences)
            out << QStringLiteral("  differenza articolo %1 (%2): %3 anno in chiusura %4, nuovo "
                                  "anno %5")
                       .arg(d.code, d.description, d.what, number(d.closing), number(d.new_year));
        for (const v::DocumentTypeLine& l : a.types)
            if (l.differs())
                out << QStringLiteral("  differenza tipo documento %1: da riportare %2 (totale "
                                      "%3), copiati %4 (totale %5)")
                           .arg(l.type)
                           .arg(l.closing_rows)
                           .arg(number(l.closing_total))
                           .arg(l.new_rows)
                           .arg(number(l.new_total));
        for (const v::RefusedRow& x : a.not_copied)
            out << QStringLiteral("  movimento senza copia n. %1 (%2 %3, %4): %5")
                       .arg(x.number)
                       .arg(x.type, x.document, x.counterpart, x.reason);
    }
    if (r.closing_year) {
        const std::vector<QString> changed = r.closing_year->changed();
        QStringList names(changed.begin(), changed.end());
        out << (changed.empty()
                    ? QStringLiteral("anno in chiusura invariato: %1 tabelle")
                          .arg(r.closing_year->before.size())
                    : QStringLiteral("anno in chiusura cambiato: %1").arg(names.join(", ")));
    }
    return out;
}

QString report_base_name(const v::Reconciliation& r) {
    QString company = r.company;
    static const QRegularExpression unsafe(QStringLiteral("[^\\w .#()-]"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    company.replace(unsafe, QStringLiteral("_"));
    company = company.trimmed();
    if (company.isEmpty() || company.startsWith(QLatin1Char('.')))
        company.prepend(QLatin1Char('_'));
    // A rehearsal's report never takes the place of a real run's.
    return QStringLiteral("verifica_Riapertura_%1_%2%3")
        .arg(r.new_year)
        .arg(company, r.rehearsal ? QStringLiteral("_prova") : QString());
}

void write_pdf(const QString& html, const QString& path) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    writer.setResolution(150);
    writer.setTitle(QStringLiteral("Verifica riapertura"));
    QTextDocument document;
    document.setHtml(html);
    document.print(&writer);
    if (!QFile::exists(path) || QFileInfo(path).size() == 0)
        throw std::runtime_error(
            QStringLiteral("impossibile scrivere il file %1").arg(path).toStdString());
}

ReportFiles write_report(const v::Reconciliation& r, const QString& folder) {
    if (!QDir().mkpath(folder))
        throw std::runtime_error(
            QStringLiteral("impossibile creare la cartella %1").arg(folder).toStdString());
    const QString base = QDir(folder).filePath(report_base_name(r));
    ReportFiles files{QDir::toNativeSeparators(base + QStringLiteral(".html")),
                      QDir::toNativeSeparators(base + QStringLiteral(".pdf"))};
    const QString html = report_html(r);
    QFile file(files.html);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(html.toUtf8()) < 0 || !file.flush())
        throw std::runtime_error(
            QStringLiteral("impossibile scrivere il file %1").arg(files.html).toStdString());
    file.close();
    write_pdf(html, files.pdf);
    return files;
}

QString default_report_folder() {
    return QDir::toNativeSeparators(QStringLiteral("dati/tmp"));
}

} // namespace app
