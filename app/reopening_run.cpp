#include "app/reopening_run.h"

#include "app/connetti.h"
#include "app/rights_check.h"
#include "server/backup_restore.h"
#include "server/permissions.h"
#include "server/run_safety.h"
#include "yearopen/accounting.h"
#include "yearopen/archive.h"
#include "yearopen/collation.h"
#include "yearopen/counter_row.h"
#include "yearopen/opening_stock.h"
#include "yearopen/stock.h"

#include <QFile>
#include <stdexcept>

namespace app {
namespace {

using run::Buttons;
using run::Icon;
using run::Step;

// Attivata holds the Boolean true: a bit holding 1, a number only when it holds -1.
bool active(const db::Value& v) {
    if (const auto* b = std::get_if<bool>(&v))
        return *b;
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return *i == -1;
    if (const auto* d = std::get_if<double>(&v))
        return *d == -1.0;
    return false;
}

} // namespace

QString company_part(const QString& text, const QStringList& companies_listed) {
    // "BETA (IDRAULICA)" is a company of its own, not BETA.
    if (companies_listed.contains(text))
        return text;
    const qsizetype cut = text.indexOf(QStringLiteral("(ID"), 0, Qt::CaseSensitive);
    return (cut < 0 ? text : text.left(cut)).trimmed();
}

ReopeningRun::ReopeningRun(yearopen::Context& context, db::Connection& shared_connection,
                           std::function<bool()> log_requested, std::function<void()> open_log)
    : m_context(context), m_shared(shared_connection), m_log_requested(std::move(log_requested)),
      m_open_log(std::move(open_log)) {}

QString ReopeningRun::backup_path() const {
    return m_context.host.temp_folder() + server::kBackupFileName;
}

namespace {

// The confirmation's line that names who else is using the closing year; empty when
// nobody is.
QString users_line(db::Connection& shared_connection, const QString& closing_database) {
    try {
        const std::vector<server::SessionInfo> sessions =
            server::other_sessions(shared_connection, closing_database);
        if (sessions.empty())
            return {};
        return QStringLiteral("Utenti collegati a %1, che saranno scollegati: %2\r\n")
            .arg(closing_database, server::describe(sessions));
    } catch (const db::Error& e) {
        return QStringLiteral("Non è stato possibile elencare gli utenti collegati a %1 (%2)\r\n")
            .arg(closing_database, e.description());
    }
}

QString timeout_text(const QString& step, const QString& database, int seconds) {
    return QStringLiteral("il server non ha risposto entro %1 secondi durante %2: controllare "
                          "il database %3 sul server")
        .arg(seconds)
        .arg(step, database);
}

// What the run had sent to the server at the step that failed, for naming a refused right.
server::Sent sent_at(const QString& step, const QString& database) {
    using server::Request;
    static const std::pair<const char*, Request> kSteps[] = {
        {"il passaggio in sola lettura", Request::UserAccess},
        {"BACKUP_DATABASE_SQL", Request::Backup},
        {"RIPRISTINA_DATABASE_SQL", Request::Restore},
        {"la lettura di AZIENDE", Request::CompanyData},
        {"RIPRISTINA_MAGAZZINO", Request::CompanyData},
        {"INIZIALIZZAZIONE_FILE", Request::CompanyData},
        {"CREAZIONE_MOVIMENTI_MAGAZZINO", Request::CompanyData},
        {"CREAZIONE_MOVIMENTI_CONTABILI", Request::CompanyData},
    };
    for (const auto& [name, request] : kSteps)
        if (step == QLatin1String(name))
            return {request, database};
    return {Request::Other, database};
}

} // namespace

void ReopeningRun::delete_backup_file() const {
    // The server writes the file; it is only here when the server runs on this machine.
    const QString path = backup_path();
    if (QFile::exists(path) && !QFile::remove(path))
        throw std::runtime_error(
            QStringLiteral("impossibile cancellare il file %1").arg(path).toStdString());
}

ReopeningRun::Outcome ReopeningRun::start(const QString& company_text,
                                          const QString& closing_year_text,
                                          const QStringList& companies_listed) {
    run::Host& host = m_context.host;
    const QString part = company_part(company_text, companies_listed);
    const QString closing_database = part + QLatin1Char('#') + closing_year_text;
    QString new_database = part + QLatin1Char('#') + QString::number(m_context.new_year());
    if (m_rehearsal)
        new_database = rehearsal_database(new_database);
    // SQL Server refuses a longer name (103) in the very first statement that names it.
    if (new_database.size() > server::kDatabaseNameLimit) {
        host.message_box(
            QStringLiteral("Il nome del database %1 supera i %2 caratteri che SQL Server ammette: "
                           "%3 non è possibile per questa azienda. Nessun database è stato "
                           "modificato.")
                .arg(new_database)
                .arg(server::kDatabaseNameLimit)
                .arg(m_rehearsal ? QStringLiteral("la prova di riapertura")
                                 : QStringLiteral("la riapertura")),
            Buttons::Ok, Icon::Critical, QStringLiteral("Tarvin"));
        return Outcome::NotStarted;
    }
    const QString question =
        m_rehearsal
            ? QStringLiteral("Prova di riapertura: il nuovo esercizio viene aperto nel database "
                             "%1, eliminato al termine; %2 non viene modificato e nessun utente "
                             "viene scollegato.\r\n")
                  .arg(new_database, closing_database)
            : QStringLiteral("Prima di continuare è preferibile scollegare tutti gli utenti\r\n") +
                  users_line(m_shared, closing_database);
    const auto answer = host.message_box(question + QStringLiteral("Continuare?"), Buttons::YesNo,
                                         Icon::Exclamation, QStringLiteral("Tarvin"));
    if (answer != run::Answer::Yes)
        return Outcome::Declined;

    host.set_busy(true);
    const Outcome outcome = run(closing_database, new_database);
    if (!host.closed())
        host.set_busy(false);
    return outcome;
}

ReopeningRun::Outcome ReopeningRun::run(const QString& closing_database,
                                        const QString& new_database) {
    run::Host& host = m_context.host;
    m_single_user_attempted = false;
    m_read_only_attempted = false;
    m_rehearsal_restore_attempted = false;
    m_closing_year_left = false;
    try {
        m_context.open(m_control, kMasterDatabase);
        if (!server::take_run_lock(m_control)) {
            m_control.close();
            host.message_box(QStringLiteral("Un'altra riapertura è in corso sul server %1: "
                                            "riprovare quando sarà terminata")
                                 .arg(host.address()),
                             Buttons::Ok, Icon::Exclamation, QStringLiteral("Tarvin"));
            return Outcome::NotStarted;
        }
    } catch (const db::Error& e) {
        m_control.close();
        const QString description =
            e.timed_out()
                ? QStringLiteral("il server %1 non ha risposto entro %2 secondi: nessun database "
                                 "è stato modificato")
                      .arg(host.address())
                      .arg(e.at_login() ? server::kLoginTimeoutSeconds
                                        : m_context.statement_timeout_s)
                : e.description();
        host.message_box(QStringLiteral("ERRORE GENERALE, contattare l'assistenza! ") +
                             description,
                         Buttons::Ok, Icon::Critical, QStringLiteral("Tarvin"));
        return Outcome::NotStarted;
    }
    const Outcome outcome = run_locked(closing_database, new_database);
    clean_up(closing_database, new_database);
    m_control.close(); // the run's lock ends with its session
    return outcome;
}

bool ReopeningRun::ready_to_start(const QString& closing_database, const QString& new_database) {
    run::Host& host = m_context.host;
    // Left single-user by a run that could not give it back, or by someone else: the run
    // would disconnect whoever holds it.
    if (server::user_access(m_control, closing_database) == QLatin1String("SINGLE_USER"))
        throw std::runtime_error(server::multi_user_instruction(closing_database).toStdString());
    // Left unfinished by the reopening that made it: its books are not the year's.
    if (server::database_exists(m_control, closing_database) &&
        server::is_marked_unfinished(m_control, closing_database)) {
        host.message_box(unfinished_closing_year_text(company_of(closing_database),
                                                      m_context.closing_year),
                         Buttons::Ok, Icon::Critical, QStringLiteral("Tarvin"));
        return false;
    }
    // CONTATORI holding several rows and no key to tell which is the counters': the steps
    // could number from one row and write another, so nothing starts.
    if (const std::optional<QString> refusal =
            yearopen::counter_row_refusal(m_control, closing_database))
        throw std::runtime_error(refusal->toStdString());
    if (m_rehearsal) {
        // The rehearsal's own database, left by an earlier one, is replaced.
        if (server::database_exists(m_control, new_database))
            server::drop_database(m_control, new_database);
        return true;
    }
    // Left read-only by a run that ended before giving it back, or by an administrator: the
    // run makes it writable at its end, so the operator says whether it may.
    if (server::is_read_only(m_control, closing_database) &&
        host.message_box(QStringLiteral("Il database %1 è in sola lettura, come lo lascia una "
                                        "riapertura interrotta. Al termine della riapertura "
                                        "tornerà modificabile. Continuare?")
                             .arg(closing_database),
                         Buttons::YesNo, Icon::Exclamation,
                         QStringLiteral("Tarvin")) != run::Answer::Yes)
        return false;
    if (!server::database_exists(m_control, new_database) ||
        !server::is_marked_unfinished(m_control, new_database))
        return true; // a finished year is refused by the restore, as it always was
    const auto answer = host.message_box(
        QStringLiteral("L'anno %1 di %2 non è stato completato da una riapertura precedente. "
                       "Eliminarlo e ripetere la riapertura?")
            .arg(m_context.new_year())
            .arg(company_of(new_database)),
        Buttons::YesNo, Icon::Exclamation, QStringLiteral("Tarvin"));
    if (answer != run::Answer::Yes)
        return false;
    // With the backup device its restore registered; this run's restore registers it again.
    server::drop_database(m_control, new_database);
    server::drop_device(m_control, backup_path());
    return true;
}

ReopeningRun::Outcome ReopeningRun::run_locked(const QString& closing_database,
                                               const QString& new_database) {
    run::Host& host = m_context.host;
    bool restored = false;
    QString description; // of the failure that ends the run
    try {
        m_step = QStringLiteral("la preparazione");
        m_step_database = closing_database;
        // A right that is missing stops the run before anything has changed.
        if (!database_rights_ok(m_shared, host, closing_database, m_context.user))
            return Outcome::NotStarted;
        if (!ready_to_start(closing_database, new_database))
            return host.closed() ? Outcome::Closed : Outcome::NotStarted;
        // A log that cannot be opened is found before the server is touched.
        if (m_log_requested())
            m_open_log();
        delete_backup_file();
        // From its backup until the end of the run the closing year cannot change, so that
        // what the steps read of it is what the new year was restored from.
        if (!m_rehearsal) {
            m_step = QStringLiteral("il passaggio in sola lettura");
            m_read_only_attempted = true;
            m_control.execute(server::read_only_statement(closing_database));
        }
        if (m_observer)
            m_observer->before_backup(closing_database, new_database);

        const QDateTime backup_started = server::server_now(m_control);
        m_shared.set_command_timeout(m_context.backup_timeout_s);
        m_step = QStringLiteral("BACKUP_DATABASE_SQL");
        const server::CopyEnd backup = server::back_up_database(
            host, m_shared, closing_database, host.temp_folder(), [this] {
                if (m_observer)
                    m_observer->beside_backup();
            });
        if (backup != server::CopyEnd::Done)
            return copy_stopped(backup, closing_database, QStringLiteral("NON CREO BACKUP"));
        if (m_observer)
            m_observer->after_backup();
        // Another program, or another run sharing the folder, may have written the file.
        if (const std::optional<QString> refusal =
                server::check_backup(m_control, backup_path(), closing_database, backup_started))
            throw std::runtime_error(refusal->toStdString());

        m_step = QStringLiteral("RIPRISTINA_DATABASE_SQL");
        m_step_database = new_database;
        if (m_rehearsal) {
            m_device_was_registered = server::device_registered(m_control, backup_path());
            m_rehearsal_restore_attempted = true;
        } else {
            m_single_user_attempted = true;
        }
        const server::CopyEnd restore =
            server::restore_as_new_year(host, m_shared, m_context.settings(), closing_database,
                                        new_database, host.temp_folder(), !m_rehearsal);
        if (restore != server::CopyEnd::Done)
            return copy_stopped(restore, new_database, QStringLiteral("NON RIPRISTINO BACKUP"));
        // Marked unfinished by the restore's own request: until the completion message,
        // anyone can see that this year is not finished.
        restored = true;
        // The restore gave the closing year back to its users before restoring.
        m_single_user_attempted = false;
        m_shared.set_command_timeout(m_context.statement_timeout_s);
        return process_companies(closing_database, new_database);
    } catch (const db::Error& e) {
        description = e.timed_out()
                          ? timeout_text(m_step, m_step_database,
                                         e.at_login() ? server::kLoginTimeoutSeconds
                                                      : m_context.statement_timeout_s)
                          : server::describe_refusal(m_shared, e,
                                                     sent_at(m_step, m_step_database));
    } catch (const std::exception& e) {
        description = QString::fromStdString(e.what());
    }
    // A window closed under the run is no failure of the run's: it just stops.
    if (host.closed())
        return Outcome::Closed;
    host.message_box(QStringLiteral("ERRORE GENERALE, contattare l'assistenza! ") + description,
                     Buttons::Ok, Icon::Critical, QStringLiteral("Tarvin"));
    return restored ? Outcome::Failed : Outcome::NotStarted;
}

bool ReopeningRun::carry_on(const yearopen::StepResult& result, const QString& database) {
    using yearopen::StepEnd;
    run::Host& host = m_context.host;
    m_failures += result.failures;
    switch (result.end) {
    case StepEnd::Done:
        break;
    case StepEnd::StopRun:
        return false;
    case StepEnd::CloseWindow:
        host.close_window();
        return false;
    case StepEnd::EndProgram:
        host.end_program();
        return false;
    }
    // A statement or a login the server did not answer in time: it may be stalled.
    if (result.timeouts > 0)
        throw std::runtime_error(
            timeout_text(m_step, database,
                         result.timeouts > result.login_timeouts ? m_context.statement_timeout_s
                                                                 : server::kLoginTimeoutSeconds)
                .toStdString());
    return true;
}

ReopeningRun::Outcome ReopeningRun::copy_stopped(server::CopyEnd end, const QString& database,
                                                 const QString& refusal) {
    switch (end) {
    case server::CopyEnd::WindowClosed:
        return Outcome::Closed;
    case server::CopyEnd::TimedOut:
        // The server may be stalled: the run's general handler says so.
        throw std::runtime_error(
            timeout_text(m_step, database, m_context.backup_timeout_s).toStdString());
    case server::CopyEnd::Done:
    case server::CopyEnd::Failed:
        break;
    }
    m_context.host.message_box(refusal, Buttons::Ok, Icon::None, {});
    return Outcome::NotStarted;
}

ReopeningRun::Outcome ReopeningRun::process_companies(const QString& closing_database,
                                                      const QString& new_database) {
    using yearopen::YearConnection;
    run::Host& host = m_context.host;
    m_failures = 0;
    host.set_run_enabled(false);
    host.set_close_enabled(false);
    host.set_years_read_only();
    host.set_step(Step::Copia, true);

    for (int n = 1; n <= 5; ++n) {
        for (Step s : {Step::CreazioneMagazzino, Step::CreazioneMovimContabili,
                       Step::Inizializzazione, Step::RipristinoMagazzino})
            host.set_step(s, false);

        // The company's row, then the first stock recomputation in a transaction of the
        // run's: on a connection of the run's to the new year, the window's own staying on
        // master.
        m_step = QStringLiteral("la lettura di AZIENDE");
        m_step_database = new_database;
        QString name;
        {
            db::Connection new_year;
            m_context.open(new_year, new_database);
            const QString company_id = QStringLiteral("Azienda_%1").arg(n);
            db::RecordSet azienda =
                new_year.query(QStringLiteral("select * from AZIENDE where ID_Azienda='") +
                               company_id + QLatin1Char('\''));
            azienda.move_first();
            if (azienda.eof())
                throw yearopen::no_current_record();
            name = yearopen::as_text(azienda.field(QStringLiteral("Ragione_Sociale1")));
            host.set_company(name);
            if (!active(azienda.field(QStringLiteral("Attivata"))))
                continue;

            m_step = QStringLiteral("RIPRISTINA_MAGAZZINO");
            db::Transaction transaction(new_year); // undone unless the recomputation ends well
            host.set_caption(
                QStringLiteral("RIPRISTINO MAGAZZINO AZIENDA N. %1 IN CORSO...").arg(n));
            if (!carry_on(yearopen::recompute_stock(m_context, new_year), new_database))
                return Outcome::Closed;
            transaction.commit();
        }

        // The other steps open sessions of their own to the two years when they first use
        // them; the sessions end with the step.
        m_step = QStringLiteral("INIZIALIZZAZIONE_FILE");
        {
            YearConnection new_year(m_context, new_database);
            if (!carry_on(yearopen::initialise_archives(m_context, new_year), new_database))
                return Outcome::Closed;
        }
        m_step = QStringLiteral("CREAZIONE_MOVIMENTI_MAGAZZINO");
        {
            YearConnection closing_year(m_context, closing_database);
            YearConnection new_year(m_context, new_database);
            if (!carry_on(yearopen::write_opening_stock(m_context, closing_year, new_year),
                          new_database))
                return Outcome::Closed;
        }
        m_step = QStringLiteral("CREAZIONE_MOVIMENTI_CONTABILI");
        {
            YearConnection closing_year(m_context, closing_database);
            YearConnection new_year(m_context, new_database);
            if (!carry_on(yearopen::copy_accounting_movements(m_context, closing_year, new_year),
                          new_database))
                return Outcome::Closed;
        }
        host.message_box((m_rehearsal
                              ? QStringLiteral("Prova di riapertura per L'azienda: ")
                              : QStringLiteral("Riapertura nuovo esercizio per L'azienda: ")) +
                             name + QStringLiteral(" eseguita"),
                         Buttons::Ok, Icon::Information, QStringLiteral("Tarvin"));
        // The box is modal, but the window can still be closed from under it.
        if (host.closed())
            return Outcome::Closed;
        if (m_observer)
            m_observer->company_done(n, name);
    }

    // A step that reported a failure went on, and so did the run: the new year is not
    // what the completion message would promise. It keeps its mark.
    if (m_failures > 0 && m_rehearsal)
        throw std::runtime_error(QStringLiteral("la prova di riapertura non è riuscita (errori "
                                                "segnalati: %1)")
                                     .arg(m_failures)
                                     .toStdString());
    if (m_failures > 0)
        throw std::runtime_error(
            QStringLiteral("la riapertura non è completa (errori segnalati: %1): il "
                           "database %2 va eliminato prima di ripeterla; la prossima "
                           "riapertura lo propone")
                .arg(m_failures)
                .arg(new_database)
                .toStdString());
    m_step = QStringLiteral("la chiusura");
    delete_backup_file();
    if (m_rehearsal) {
        // The run's way out drops the rehearsal's database. Nothing has changed, so the
        // opening itself may follow.
        host.set_close_enabled(true);
        host.set_run_enabled(true);
        host.set_caption(QStringLiteral("PROVA DI RIAPERTURA CONCLUSA"));
        host.message_box(QStringLiteral("PROVA DI APERTURA NUOVO ESERCIZIO ESEGUITA: il database "
                                        "%1 viene eliminato, %2 non è stato modificato")
                             .arg(new_database, closing_database),
                         Buttons::Ok, Icon::Information, QStringLiteral("Tarvin 2005"));
        return Outcome::Completed;
    }
    server::clear_unfinished(m_control, new_database);
    host.set_close_enabled(true);
    host.set_caption(QStringLiteral("RIAPERTURA ARCHIVI CONCLUSA CON SUCCESSO!"));
    host.message_box(QStringLiteral("APERTURA NUOVO ESERCIZIO ESEGUITA CORRETTAMENTE"), Buttons::Ok,
                     Icon::Information, QStringLiteral("Tarvin 2005"));
    return Outcome::Completed;
}

QStringList ReopeningRun::give_back(db::Connection& master, const QString& closing_database,
                                    const QString& new_database) {
    QStringList problems;
    if (m_single_user_attempted &&
        server::user_access(master, closing_database) == QLatin1String("SINGLE_USER") &&
        !server::give_back_multi_user(master, closing_database))
        problems << server::multi_user_instruction(closing_database);
    if (m_read_only_attempted && server::is_read_only(master, closing_database) &&
        !server::give_back_read_write(master, closing_database))
        problems << server::read_write_instruction(closing_database);
    m_closing_year_left = !problems.isEmpty();
    if (m_rehearsal_restore_attempted) {
        if (server::database_exists(master, new_database))
            server::drop_database(master, new_database);
        // The device stays only when it was there before the rehearsal.
        if (!m_device_was_registered && server::device_registered(master, backup_path()))
            server::drop_device(master, backup_path());
    }
    return problems;
}

void ReopeningRun::clean_up(const QString& closing_database, const QString& new_database) {
    try {
        delete_backup_file();
    } catch (const std::exception&) {
        // Nothing more can be done here: a leftover file is deleted by the next run.
    }
    if (!m_single_user_attempted && !m_read_only_attempted && !m_rehearsal_restore_attempted)
        return;
    QStringList problems;
    try {
        problems = give_back(m_control, closing_database, new_database);
    } catch (const db::Error&) {
        // The run's session may be what failed: a new one tries again.
        try {
            db::Connection master;
            m_context.open(master, kMasterDatabase);
            problems = give_back(master, closing_database, new_database);
        } catch (const db::Error& e) {
            problems.clear();
            if (m_single_user_attempted)
                problems << server::multi_user_instruction(closing_database);
            if (m_read_only_attempted)
                problems << server::read_write_instruction(closing_database);
            m_closing_year_left = !problems.isEmpty();
            if (m_rehearsal_restore_attempted)
                problems << QStringLiteral("il database di prova %1 e il dispositivo di backup "
                                           "%2 vanno eliminati dal server")
                                .arg(new_database, backup_path());
            problems.last() += QStringLiteral(" (") + e.description() + QLatin1Char(')');
        }
    }
    if (!problems.isEmpty())
        m_context.host.message_box(QStringLiteral("ATTENZIONE: ") +
                                       problems.join(QStringLiteral("\r\nATTENZIONE: ")),
                                   Buttons::Ok, Icon::Critical, QStringLiteral("Tarvin"));
}

QString ReopeningRun::rehearsal_database(const QString& new_database) {
    return new_database + QStringLiteral("_prova");
}

QString company_of(const QString& database) {
    const qsizetype hash = database.lastIndexOf(QLatin1Char('#'));
    return hash < 0 ? database : database.left(hash);
}

} // namespace app
