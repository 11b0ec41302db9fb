#include "app/batch.h"

#include "app/platform.h"
#include "app/progress_text.h"
#include "app/run_log.h"
#include "app/verification_report.h"
#include "db/db.h"
#include "db/visible_text.h"
#include "run/connetti.h"
#include "run/reopening_run.h"
#include "run/run_verification.h"
#include "server/run_safety.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <algorithm>

namespace app {

namespace {

QString icon_name(run::Icon icon) {
    switch (icon) {
    case run::Icon::Information:
        return QStringLiteral("informazione");
    case run::Icon::Exclamation:
        return QStringLiteral("attenzione");
    case run::Icon::Critical:
        return QStringLiteral("errore");
    case run::Icon::None:
        break;
    }
    return QStringLiteral("messaggio");
}

constexpr qint64 kLineRedrawMs = 100;

QString or_default(const QString& value, const QString& fallback) {
    return value.isEmpty() ? fallback : value;
}

} // namespace

BatchHost::BatchHost(const CommandLine& line, const run::Clock& clock, QTextStream& out,
                     QTextStream& err)
    : m_address(or_default(line.server, kDefaultAddress)),
      m_port(or_default(line.port, kDefaultPort)),
      m_temp_folder(or_default(line.temp, platform::default_temp_folder())), m_yes(line.yes),
      m_clock(clock), m_out(out), m_err(err),
      m_progress_line(platform::is_terminal(platform::Stream::Error)),
      m_shared_terminal(m_progress_line && platform::is_terminal(platform::Stream::Output)) {}

void BatchHost::progress(const run::Progress& progress) {
    if (!m_progress_line)
        return;
    const bool finished = progress.total > 0 && progress.done >= progress.total;
    if (progress.work == m_line_work && !finished && m_line_drawn.isValid() &&
        m_line_drawn.elapsed() < kLineRedrawMs)
        return;
    m_line_work = progress.work;
    m_line_drawn.start();
    const QString text = progress_text(progress);
    if (text.isEmpty()) {
        clear_progress_line();
        return;
    }
    const int per_mille = progress_per_mille(progress);
    QString bar;
    if (per_mille >= 0) {
        constexpr int kWidth = 20;
        const int full = per_mille * kWidth / 1000;
        bar = QStringLiteral("[") + QString(full, QLatin1Char('#')) +
              QString(kWidth - full, QLatin1Char('.')) + QStringLiteral("] ");
    }
    m_err << "\r" << bar << text << "\x1b[K";
    m_err.flush();
    m_line_shown = true;
}

void BatchHost::clear_progress_line() {
    if (!m_line_shown)
        return;
    m_err << "\r\x1b[K";
    m_err.flush();
    m_line_shown = false;
}

void BatchHost::caption(const QString& text) {
    if (m_shared_terminal)
        clear_progress_line();
    m_out << db::visible_text(lower_caption(text)) << '\n';
    m_out.flush();
    if (m_log)
        m_log(text);
}

run::Answer BatchHost::ask(const QString& text, run::Buttons buttons, run::Icon icon,
                           const QString& title) {
    clear_progress_line();
    const QString shown_title = title.isEmpty() ? QCoreApplication::applicationName() : title;
    QString body = db::visible_lines(text);
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_err << db::visible_text(shown_title) << " [" << icon_name(icon) << "] " << body;
    if (buttons == run::Buttons::Ok) {
        m_err << '\n';
        m_err.flush();
        return run::Answer::Ok;
    }
    const run::Answer answer = m_yes ? run::Answer::Yes : run::Answer::No;
    m_err << (m_yes ? " -> sì\n" : " -> no (--yes per rispondere sì)\n");
    m_err.flush();
    return answer;
}

bool BatchLists::select_year(const QString& year) {
    for (const auto& database : m_databases)
        if (database.year == year)
            return true;
    return false;
}

int run_batch(const CommandLine& line, const run::Clock& clock, QTextStream& out,
              QTextStream& err) {
    run::Settings settings;
    try {
        settings = load_settings(settings_path(line.config));
    } catch (const SettingsError& error) {
        err << "riapertura: " << error.message() << '\n';
        return kExitStopped;
    }

    const QDate today = clock.today();
    if (!settings.years.in_opening_year(today)) {
        err << "riapertura: l'anno " << settings.years.opening_text()
            << " si può aprire solo durante il " << settings.years.opening_text() << " (oggi è il "
            << today.toString(QStringLiteral("dd/MM/yyyy")) << "); closing_year nella sezione [run] di "
            << QDir::toNativeSeparators(settings.path) << " indica l'anno da chiudere\n";
        return kExitStopped;
    }

    // The server the settings name, unless the command line names another.
    CommandLine effective = line;
    if (effective.server.isEmpty())
        effective.server = settings.connection.address;
    if (effective.port.isEmpty())
        effective.port = settings.connection.port;
    BatchHost host(effective, clock, out, err);
    BatchLists lists;
    db::Connection shared_connection;
    if (!run::connect_and_list(shared_connection, host, lists, settings))
        return kExitStopped;
    host.offer_run(true);

    if (line.list) {
        for (const auto& database : lists.databases())
            out << db::visible_text(database.company) << ", "
                << db::visible_text(server::listed_year(shared_connection, database)) << '\n';
        out.flush();
        return kExitDone;
    }
    // The company is chosen as in the window's list: one of the databases of the closing year.
    const QString company = line.company.trimmed();
    const QString closing = settings.years.closing_text();
    const auto listed = std::find_if(lists.databases().begin(), lists.databases().end(),
                                     [&](const server::CompanyYear& d) {
                                         return d.company.trimmed() == company && d.year == closing;
                                     });
    if (listed == lists.databases().end()) {
        err << "riapertura: il server non ha il database "
            << db::visible_text(server::CompanyYear(company, closing).database())
            << " (--list mostra le aziende che ha)\n";
        return kExitStopped;
    }

    yearopen::Context context = run::run_context(host, settings);
    RunLog log;
    // Without --log there is no box to tick later: no caption goes to a file.
    if (line.log)
        host.set_log([&](const QString& caption) {
            if (!log.is_open())
                log.open(settings.years.opening());
            log.write(caption);
        });
    run::ReopeningRun run(
        context, shared_connection, [&] { return line.log; },
        [&] {
            if (!log.is_open())
                log.open(settings.years.opening());
        });
    // The company as the list holds it, as the window's list would show it.
    QStringList companies_listed;
    for (const server::CompanyYear& d : lists.databases())
        companies_listed << d.company;
    run::RunVerification verification(context, listed->company.trimmed(), line.rehearsal);
    run.set_observer(&verification);
    run.set_rehearsal(line.rehearsal);
    const run::ReopeningRun::Outcome outcome =
        run.start(listed->company, closing, companies_listed);
    host.clear_progress_line();
    const bool completed = outcome == run::ReopeningRun::Outcome::Completed;
    if (outcome != run::ReopeningRun::Outcome::Completed &&
        outcome != run::ReopeningRun::Outcome::Failed)
        return kExitStopped;
    const auto result = verification.finish(completed);
    if (!result)
        return !completed ? kExitStopped : run.closing_year_left() ? kExitNotGivenBack : kExitDone;
    for (const QString& line_text : summary_lines(*result))
        out << db::visible_text(line_text) << '\n';
    // Beside the run log, whose folder the program does not create; --report names a folder
    // of the operator's, made when missing.
    if (line.report.isEmpty() && !QDir(default_report_folder()).exists()) {
        out << "report non scritto: la cartella " << default_report_folder()
            << " non esiste (--report DIR ne indica un'altra)\n";
    } else {
        try {
            const ReportFiles files = write_report(
                *result, line.report.isEmpty() ? default_report_folder() : line.report);
            out << "report: " << files.pdf << '\n' << "report: " << files.html << '\n';
        } catch (const std::exception& e) {
            err << "riapertura: " << e.what() << '\n';
        }
    }
    out.flush();
    if (!completed)
        return kExitStopped;
    if (run.closing_year_left())
        return kExitNotGivenBack;
    return result->passed() ? kExitDone : kExitNotVerified;
}

} // namespace app
