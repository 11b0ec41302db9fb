#include "run/reopening_run.h"

#include "run/company_steps.h"
#include "run/connetti.h"
#include "run/guards.h"
#include "run/preflight.h"
#include "run/run_failure.h"
#include "server/backup_restore.h"
#include "server/permissions.h"
#include "server/run_safety.h"
#include "db/visible_text.h"
#include "yearopen/collation.h"

#include <optional>

namespace run {
namespace {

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

ReopeningRun::Outcome ReopeningRun::start(const QString& company_text,
                                          const QString& closing_year_text,
                                          const QStringList& companies_listed) {
    Host& host = m_context.host;
    const server::CompanyYear closing(company_part(company_text, companies_listed),
                                      closing_year_text);
    Years years{closing, closing.database(), closing.in(m_context.new_year()).database()};
    if (m_rehearsal)
        years.new_database = rehearsal_database(years.new_database);
    const QString& new_database = years.new_database;
    // SQL Server refuses a longer name (103) in the very first statement that names it.
    if (new_database.size() > server::kDatabaseNameLimit) {
        host.tell(
            QStringLiteral("Il nome del database %1 supera i %2 caratteri che SQL Server ammette: "
                           "%3 non è possibile per questa azienda. Nessun database è stato "
                           "modificato.")
                .arg(new_database)
                .arg(server::kDatabaseNameLimit)
                .arg(m_rehearsal ? QStringLiteral("la prova di riapertura")
                                 : QStringLiteral("la riapertura")),
            Icon::Critical, QStringLiteral("Tarvin"));
        return Outcome::NotStarted;
    }
    // The new year's files take its name on the server: a name that would make them a path
    // elsewhere, or one Windows refuses, stops the run here.
    if (const QString why = server::unsafe_file_name_reason(new_database); !why.isEmpty()) {
        host.tell(QStringLiteral("Il nome del database %1 %2: i file del nuovo anno, che ne "
                                 "prendono il nome sul server, non possono averlo. %3 non è "
                                 "possibile per questa azienda. Nessun database è stato "
                                 "modificato.")
                      .arg(db::visible_text(new_database), why)
                      .arg(m_rehearsal ? QStringLiteral("La prova di riapertura")
                                       : QStringLiteral("La riapertura")),
                  Icon::Critical, QStringLiteral("Tarvin"));
        return Outcome::NotStarted;
    }
    const QString question =
        m_rehearsal
            ? QStringLiteral("Prova di riapertura: il nuovo esercizio viene aperto nel database "
                             "%1, eliminato al termine; %2 non viene modificato e nessun utente "
                             "viene scollegato.\r\n")
                  .arg(new_database, years.closing_database)
            : QStringLiteral("Prima di continuare è preferibile scollegare tutti gli utenti\r\n") +
                  users_line(m_shared, years.closing_database);
    const auto answer = host.ask(question + QStringLiteral("Continuare?"), Buttons::YesNo,
                                 Icon::Exclamation, QStringLiteral("Tarvin"));
    if (answer != Answer::Yes)
        return Outcome::Declined;

    host.busy(true);
    const Outcome outcome = run(years);
    if (!host.closed())
        host.busy(false);
    return outcome;
}

ReopeningRun::Outcome ReopeningRun::run(const Years& years) {
    Host& host = m_context.host;
    // A rehearsal's database is its own from the start and dropped at its end.
    m_new_year_name = years.new_database;
    m_working = m_rehearsal ? years.new_database : server::working_database_name(years.new_database);
    RunLock lock(m_context); // the run's session on master: its lock ends with it
    try {
        if (!lock.take()) {
            host.tell(QStringLiteral("Un'altra riapertura è in corso sul server %1: "
                                     "riprovare quando sarà terminata")
                          .arg(host.address()),
                      Icon::Exclamation, QStringLiteral("Tarvin"));
            return Outcome::NotStarted;
        }
    } catch (const db::Error& e) {
        const QString description =
            e.timed_out()
                ? QStringLiteral("il server %1 non ha risposto entro %2 secondi: nessun database "
                                 "è stato modificato")
                      .arg(host.address())
                      .arg(e.at_login() ? server::kLoginTimeoutSeconds
                                        : m_context.statement_timeout_s())
                : e.description();
        host.tell(QStringLiteral("ERRORE GENERALE, contattare l'assistenza! ") + description,
                  Icon::Critical, QStringLiteral("Tarvin"));
        return Outcome::NotStarted;
    }
    return run_locked(lock, years);
}

bool ReopeningRun::may_start(RunLock& lock, const Preflight& found, const Years& years) {
    Host& host = m_context.host;
    // Left single-user by a run that could not give it back, or by someone else: the run
    // would disconnect whoever holds it.
    if (found.closing.single_user())
        throw RunFailure(server::multi_user_instruction(years.closing_database));
    // Left unfinished by the reopening that made it: its books are not the year's.
    if (found.closing.unfinished) {
        host.tell(unfinished_closing_year_text(years.closing.company, m_context.closing_year),
                  Icon::Critical, QStringLiteral("Tarvin"));
        return false;
    }
    // CONTATORI holding several rows and no key to tell which is the counters': the steps
    // could number from one row and write another, so nothing starts.
    if (found.counter_row_refusal)
        throw RunFailure(*found.counter_row_refusal);
    if (m_rehearsal) {
        // The rehearsal's own database, left by an earlier one, is replaced; one of the same
        // name without the rehearsal's mark is someone else's, dropped only on request.
        if (!found.opening.exists)
            return files_free(lock, years);
        if (server::mark_value(lock.master(), years.new_database) != server::kRehearsalValue &&
            host.ask(QStringLiteral("Il database %1 esiste già e non è stato creato da una prova "
                                    "di riapertura: eliminarlo per eseguire la prova?")
                         .arg(years.new_database),
                     Buttons::YesNo, Icon::Exclamation, QStringLiteral("Tarvin")) != Answer::Yes)
            return false;
        server::drop_database(lock.master(), years.new_database);
        return files_free(lock, years);
    }
    // A finished year is not opened again: said now, before anything of anyone's changes.
    if (found.opening.exists && !found.opening.unfinished)
        return refuse_finished_year(lock, years);
    // Left read-only by a run that ended before giving it back, or by an administrator: the
    // run makes it writable at its end, so the operator says whether it may.
    if (found.closing.read_only &&
        host.ask(QStringLiteral("Il database %1 è in sola lettura, come lo lascia una "
                                "riapertura interrotta. Al termine della riapertura "
                                "tornerà modificabile. Continuare?")
                     .arg(years.closing_database),
                 Buttons::YesNo, Icon::Exclamation, QStringLiteral("Tarvin")) != Answer::Yes)
        return false;
    // Left by a reopening that did not finish: its working database, or (from a version that
    // restored under the new year's own name) the new year marked unfinished.
    for (const QString& unfinished : {m_working, years.new_database}) {
        if (!server::database_exists(lock.master(), unfinished))
            continue;
        const auto answer = host.ask(
            QStringLiteral("L'anno %1 di %2 non è stato completato da una riapertura precedente "
                           "(database %3). Eliminarlo e ripetere la riapertura?")
                .arg(m_context.new_year())
                .arg(years.closing.company, db::visible_text(unfinished)),
            Buttons::YesNo, Icon::Exclamation, QStringLiteral("Tarvin"));
        if (answer != Answer::Yes)
            return false;
        // With the backup device its restore registered; this run's restore registers it again.
        server::drop_database(lock.master(), unfinished);
        server::drop_device(lock.master(), backup_path());
    }
    return files_free(lock, years);
}

bool ReopeningRun::refuse_finished_year(RunLock& lock, const Years& years) {
    Host& host = m_context.host;
    QString given_back;
    // A run ended after its last change may have left the closing year read-only.
    if (server::is_read_only(lock.master(), years.closing_database) &&
        host.ask(QStringLiteral("Il database %1 è in sola lettura, come lo lascia una "
                                "riapertura interrotta dopo aver completato l'anno %2. "
                                "Renderlo di nuovo modificabile?")
                     .arg(years.closing_database)
                     .arg(m_context.new_year()),
                 Buttons::YesNo, Icon::Exclamation, QStringLiteral("Tarvin")) == Answer::Yes) {
        given_back = server::give_back_read_write(lock.master(), years.closing_database)
                         ? QStringLiteral(" Il database %1 è di nuovo modificabile.")
                               .arg(years.closing_database)
                         : QStringLiteral(" ") +
                               server::read_write_instruction(years.closing_database);
    }
    host.tell(QStringLiteral("L'anno %1 di %2 è già stato aperto: il database %3 esiste e la "
                             "riapertura non viene ripetuta.%4")
                  .arg(m_context.new_year())
                  .arg(years.closing.company, db::visible_text(years.new_database),
                       given_back.isEmpty()
                           ? QStringLiteral(" Nessun database è stato modificato.")
                           : given_back),
              Icon::Exclamation, QStringLiteral("Tarvin"));
    return false;
}

bool ReopeningRun::files_free(RunLock& lock, const Years& years) {
    Host& host = m_context.host;
    QStringList present;
    for (const QString& path : server::new_year_files(m_context.settings(), years.closing_database,
                                                      years.new_database))
        if (server::server_path_state(lock.master(), path) == server::ServerPath::Present)
            present << path;
    if (!present.isEmpty()) {
        host.tell(QStringLiteral("Sul server esistono già i file del nuovo anno %1: nessun "
                                 "database è stato modificato. Se appartengono a un database, "
                                 "eliminarlo; altrimenti, se nessun database li usa (una "
                                 "riapertura interrotta durante il ripristino), toglierli dalla "
                                 "cartella del server e ripetere la riapertura.")
                      .arg(present.join(QStringLiteral(", "))),
                  Icon::Critical, QStringLiteral("Tarvin"));
        return false;
    }
    if (server::server_path_state(lock.master(), backup_path()) ==
        server::ServerPath::FolderMissing) {
        host.tell(QStringLiteral("La cartella temporanea %1 non esiste sul server %2: nessun "
                                 "database è stato modificato. Indicare una cartella che il "
                                 "server può scrivere.")
                      .arg(host.temp_folder(), host.address()),
                  Icon::Critical, QStringLiteral("Tarvin"));
        return false;
    }
    return true;
}

void ReopeningRun::at(const QString& step, const QString& database) {
    m_step = step;
    m_step_database = database;
}

ReopeningRun::Outcome ReopeningRun::run_locked(RunLock& lock, const Years& years) {
    Host& host = m_context.host;
    const QString& closing_database = years.closing_database;
    const QString& new_database = years.new_database;
    // What the run holds, given back in the reverse order when this scope ends, after the
    // failure (if any) has been shown: the backup file first, then the closing year to its
    // users; last, the report says what could not be given back.
    GiveBackReport report(m_context, &m_closing_year_left);
    std::optional<ClosingYearReadOnly> read_only;
    std::optional<SingleUserRestore> single_user;
    std::optional<RehearsalDatabase> rehearsal;
    BackupFile backup_file(backup_path());
    bool restored = false;
    QString description; // of the failure that ends the run
    try {
        at(QStringLiteral("la preparazione"), closing_database);
        const Preflight found =
            read_preflight(m_shared, lock.master(), closing_database, new_database,
                           m_context.connection.user, m_rehearsal);
        // A closing year the server does not have: no right would help.
        if (found.rights.database_missing) {
            host.tell(server::missing_database_message(closing_database), Icon::Critical,
                      QStringLiteral("Tarvin"));
            return Outcome::NotStarted;
        }
        // A right that is missing stops the run before anything has changed.
        if (!found.rights.missing.empty()) {
            host.tell(server::missing_rights_message(found.rights.login, found.rights.missing),
                      Icon::Critical, QStringLiteral("Tarvin"));
            return Outcome::NotStarted;
        }
        if (!may_start(lock, found, years)) {
            host.stop_if_closed();
            return Outcome::NotStarted;
        }
        // A log that cannot be opened is found before the server is touched.
        if (m_log_requested())
            m_open_log();
        backup_file.remove();
        // From its backup until the end of the run the closing year cannot change, so that
        // what the steps read of it is what the new year was restored from.
        if (!m_rehearsal) {
            at(QStringLiteral("il passaggio in sola lettura"), closing_database);
            read_only.emplace(lock, report, closing_database);
            lock.master().execute(server::read_only_statement(closing_database));
        }
        if (m_observer)
            m_observer->before_backup(closing_database, m_working);

        const QString set_name = server::backup_set_name(server::new_run_id());
        m_shared.set_command_timeout(m_context.backup_timeout_s);
        at(QStringLiteral("BACKUP_DATABASE_SQL"), closing_database);
        const server::CopyEnd backup = server::back_up_database(
            host, m_shared, closing_database, host.temp_folder(), set_name, [this] {
                if (m_observer)
                    m_observer->beside_backup();
            });
        if (!copy_done(backup, QStringLiteral("NON CREO BACKUP")))
            return Outcome::NotStarted;
        if (m_observer)
            m_observer->after_backup();
        at(QStringLiteral("RIPRISTINA_DATABASE_SQL"), m_working);
        if (m_rehearsal)
            rehearsal.emplace(lock, report, new_database, backup_path());
        else
            single_user.emplace(lock, report, closing_database);
        if (!copy_done(server::restore_as_new_year(host, m_shared, m_context.settings(),
                                                   closing_database, new_database, m_working,
                                                   host.temp_folder(), set_name, m_rehearsal),
                       QStringLiteral("NON RIPRISTINO BACKUP")))
            return Outcome::NotStarted;
        // Marked unfinished by the restore's own request: until the completion message,
        // anyone can see that this year is not finished.
        restored = true;
        UnfinishedMark mark(lock, m_working);
        // The restore gave the closing year back to its users before restoring.
        if (single_user)
            single_user->dismiss();
        m_shared.set_command_timeout(m_context.statement_timeout_s());
        // Every step on the working database; the new year's name comes last (finish).
        Years working = years;
        working.new_database = m_working;
        run_companies(working);
        return finish(working, mark, backup_file, lock, read_only);
    } catch (const Stopped&) {
        return Outcome::Closed;
    } catch (const db::Error& e) {
        description = e.timed_out() ? timeout_text(m_step, m_step_database,
                                                   e.at_login() ? server::kLoginTimeoutSeconds
                                                                : m_context.statement_timeout_s())
                                    : server::describe_refusal(m_shared, e,
                                                     sent_at(m_step, m_step_database));
    } catch (const RunFailure& e) {
        description = e.description();
    } catch (const std::exception& e) {
        description = QString::fromStdString(e.what());
    }
    // A window closed under the run is no failure of the run's: it just stops.
    if (host.closed())
        return Outcome::Closed;
    host.tell(QStringLiteral("ERRORE GENERALE, contattare l'assistenza! ") + description,
              Icon::Critical, QStringLiteral("Tarvin"));
    return restored ? Outcome::Failed : Outcome::NotStarted;
}

void ReopeningRun::carry_on(const yearopen::StepResult& result) {
    using yearopen::StepEnd;
    Host& host = m_context.host;
    m_failures += result.failures;
    switch (result.end) {
    case StepEnd::Done:
        break;
    case StepEnd::StopRun:
        throw Stopped{};
    case StepEnd::CloseWindow:
        host.close_window();
        throw Stopped{};
    case StepEnd::EndProgram:
        host.end_program();
        throw Stopped{};
    }
    // A statement or a login the server did not answer in time: it may be stalled.
    if (result.timeouts > 0)
        throw RunFailure(timeout_text(m_step, m_step_database,
                                      result.timeouts > result.login_timeouts
                                          ? m_context.statement_timeout_s()
                                          : server::kLoginTimeoutSeconds));
}

bool ReopeningRun::copy_done(server::CopyEnd end, const QString& refusal) {
    switch (end) {
    case server::CopyEnd::Done:
        return true;
    case server::CopyEnd::WindowClosed:
        throw Stopped{};
    case server::CopyEnd::TimedOut:
        // The server may be stalled: the run's general handler says so.
        throw RunFailure(timeout_text(m_step, m_step_database, m_context.backup_timeout_s));
    case server::CopyEnd::Failed:
        break;
    }
    m_context.host.tell(refusal, Icon::None, {});
    return false;
}

void ReopeningRun::run_companies(const Years& years) {
    Host& host = m_context.host;
    m_failures = 0;
    host.offer_run(false);
    host.offer_close(false);
    host.fix_years();
    host.step_done(Step::Copia, true);

    for (int n = 1; n <= 5; ++n) {
        for (Step s : {Step::CreazioneMagazzino, Step::CreazioneMovimContabili,
                       Step::Inizializzazione, Step::RipristinoMagazzino})
            host.step_done(s, false);

        // The company's row, on a session of the run's to the new year (the window's own
        // staying on master), which the first stock recomputation then uses.
        at(QStringLiteral("la lettura di AZIENDE"), years.new_database);
        CompanyWork work{m_context, n, years.closing_database, years.new_database, {}, {}};
        m_context.open(work.session, years.new_database);
        const QString company_id = QStringLiteral("Azienda_%1").arg(n);
        db::RecordSet azienda =
            work.session.query(QStringLiteral("select * from AZIENDE where ID_Azienda='") +
                               company_id + QLatin1Char('\''));
        azienda.move_first();
        if (azienda.eof())
            throw yearopen::no_current_record();
        // Shown and reported: its control characters made visible.
        const QString name =
            db::visible_text(yearopen::as_text(azienda.field(QStringLiteral("Ragione_Sociale1"))));
        host.company(name);
        if (!active(azienda.field(QStringLiteral("Attivata"))))
            continue;

        for (const CompanyStep& step : kCompanySteps) {
            at(QString::fromLatin1(step.name), years.new_database);
            carry_on(step.run(work));
            if (work.pending) {
                work.pending->commit();
                work.pending.reset();
            }
            work.session.close();
        }
        host.tell((m_rehearsal ? QStringLiteral("Prova di riapertura per L'azienda: ")
                               : QStringLiteral("Riapertura nuovo esercizio per L'azienda: ")) +
                      name + QStringLiteral(" eseguita"),
                  Icon::Information, QStringLiteral("Tarvin"));
        // The box is modal, but the window can still be closed from under it.
        host.stop_if_closed();
        if (m_observer)
            m_observer->company_done(n, name);
    }
}

ReopeningRun::Outcome ReopeningRun::finish(const Years& years, UnfinishedMark& mark,
                                           const BackupFile& backup_file, RunLock& lock,
                                           std::optional<ClosingYearReadOnly>& read_only) {
    Host& host = m_context.host;
    // A step that reported a failure went on, and so did the run: the new year is not
    // what the completion message would promise. It keeps its mark.
    if (m_failures > 0 && m_rehearsal)
        throw RunFailure(QStringLiteral("la prova di riapertura non è riuscita (errori "
                                        "segnalati: %1)")
                             .arg(m_failures));
    if (m_failures > 0)
        throw RunFailure(QStringLiteral("la riapertura non è completa (errori segnalati: %1): il "
                                        "database %2 va eliminato prima di ripeterla; la prossima "
                                        "riapertura lo propone")
                             .arg(m_failures)
                             .arg(years.new_database));
    at(QStringLiteral("la chiusura"), years.new_database);
    backup_file.remove();
    if (m_rehearsal) {
        // The rehearsal's database is dropped as the run lets go of it. Nothing has
        // changed, so the opening itself may follow.
        host.offer_close(true);
        host.offer_run(true);
        host.caption(QStringLiteral("PROVA DI RIAPERTURA CONCLUSA"));
        host.tell(QStringLiteral("PROVA DI APERTURA NUOVO ESERCIZIO ESEGUITA: il database "
                                 "%1 viene eliminato, %2 non è stato modificato")
                      .arg(years.new_database, years.closing_database),
                  Icon::Information, QStringLiteral("Tarvin 2005"));
        return Outcome::Completed;
    }
    // The closing year back to its users, then the new year's name: the run's last change,
    // so that the name exists only for a finished year. What cannot be given back is said
    // on the way out.
    at(QStringLiteral("il cambio di nome in ") + m_new_year_name, years.new_database);
    if (read_only) {
        try {
            lock.master().execute(server::read_write_statement(years.closing_database));
            read_only->dismiss();
        } catch (const db::Error& e) {
            // A refusal is said on the way out, after the rename; a server that stopped
            // answering ends the run here, the year left unfinished.
            if (e.timed_out() || e.connection_failed())
                throw;
        }
    }
    (void)mark; // the mark goes with the rename
    server::finish_new_year(lock.master(), years.new_database, m_new_year_name);
    if (m_observer)
        m_observer->year_named(m_new_year_name);
    host.offer_close(true);
    host.caption(QStringLiteral("RIAPERTURA ARCHIVI CONCLUSA CON SUCCESSO!"));
    host.tell(QStringLiteral("APERTURA NUOVO ESERCIZIO ESEGUITA CORRETTAMENTE"), Icon::Information,
              QStringLiteral("Tarvin 2005"));
    return Outcome::Completed;
}

QString ReopeningRun::rehearsal_database(const QString& new_database) {
    return new_database + QStringLiteral("_prova");
}

} // namespace run
