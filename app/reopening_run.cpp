#include "app/reopening_run.h"

#include "app/connetti.h"
#include "app/rights_check.h"
#include "server/modulo_riaperturaanno.h"
#include "server/permissions.h"
#include "server/run_safety.h"
#include "yearopen/accounting.h"
#include "yearopen/archive.h"
#include "yearopen/collation.h"
#include "yearopen/opening_stock.h"
#include "yearopen/stock.h"

#include <QFile>
#include <stdexcept>

namespace app {
namespace {

using server::Buttons;
using server::Icon;
using server::Step;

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

ReopeningRun::ReopeningRun(yearopen::Context& context, db::Connection& cnCondivisa,
                           std::function<bool()> log_requested, std::function<void()> open_log)
    : m_context(context), m_cn(cnCondivisa), m_log_requested(std::move(log_requested)),
      m_open_log(std::move(open_log)) {}

QString ReopeningRun::backup_path() const {
    return m_context.host.temp_folder() + Modulo_RIAPERTURAANNO::kBackupFileName;
}

namespace {

// The confirmation's line that names who else is using the closing year; empty when
// nobody is.
QString users_line(db::Connection& cnCondivisa, const QString& NomeDB) {
    try {
        const std::vector<server::SessionInfo> sessions = server::other_sessions(cnCondivisa, NomeDB);
        if (sessions.empty())
            return {};
        return QStringLiteral("Utenti collegati a %1, che saranno scollegati: %2\r\n")
            .arg(NomeDB, server::describe(sessions));
    } catch (const db::Error& e) {
        return QStringLiteral("Non è stato possibile elencare gli utenti collegati a %1 (%2)\r\n")
            .arg(NomeDB, e.description());
    }
}

QString timeout_text(const QString& step, const QString& database, int seconds) {
    return QStringLiteral("il server non ha risposto entro %1 secondi durante %2: controllare "
                          "il database %3 sul server")
        .arg(seconds)
        .arg(step, database);
}

} // namespace

void ReopeningRun::delete_backup_file() const {
    // The server writes the file; it is only here when the server runs on this machine.
    const QString path = backup_path();
    if (QFile::exists(path) && !QFile::remove(path))
        throw std::runtime_error(
            QStringLiteral("impossibile cancellare il file %1").arg(path).toStdString());
}

ReopeningRun::Outcome ReopeningRun::cmd_Click(const QString& cmbAzienda_text,
                                              const QString& CbAnnoContabile_text,
                                              const QStringList& companies_listed) {
    server::Host& host = m_context.host;
    const QString part = company_part(cmbAzienda_text, companies_listed);
    const QString NomeDB = part + QLatin1Char('#') + CbAnnoContabile_text;
    const QString NomeDBNuovo = part + QLatin1Char('#') + QString::number(m_context.new_year());
    const auto answer = host.message_box(
        QStringLiteral("Prima di continuare è preferibile scollegare tutti gli utenti\r\n") +
            users_line(m_cn, NomeDB) + QStringLiteral("Continuare?"),
        Buttons::YesNo, Icon::Exclamation, QStringLiteral("Tarvin"));
    if (answer != server::Answer::Yes)
        return Outcome::Declined;

    host.set_busy(true);
    const Outcome outcome = run(NomeDB, NomeDBNuovo);
    if (!host.closed())
        host.set_busy(false);
    return outcome;
}

ReopeningRun::Outcome ReopeningRun::run(const QString& NomeDB, const QString& NomeDBNuovo) {
    server::Host& host = m_context.host;
    m_single_user_attempted = false;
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
        host.message_box(QStringLiteral("ERRORE GENERALE, contattare l'assistenza! ") +
                             e.description(),
                         Buttons::Ok, Icon::Critical, QStringLiteral("Tarvin"));
        return Outcome::NotStarted;
    }
    const Outcome outcome = run_locked(NomeDB, NomeDBNuovo);
    clean_up(NomeDB);
    m_control.close(); // the run's lock ends with its session
    return outcome;
}

bool ReopeningRun::ready_to_start(const QString& NomeDB, const QString& NomeDBNuovo) {
    server::Host& host = m_context.host;
    // Left single-user by a run that could not give it back, or by someone else: the run
    // would disconnect whoever holds it.
    if (server::user_access(m_control, NomeDB) == QLatin1String("SINGLE_USER"))
        throw std::runtime_error(server::multi_user_instruction(NomeDB).toStdString());
    if (!server::database_exists(m_control, NomeDBNuovo) ||
        !server::is_marked_unfinished(m_control, NomeDBNuovo))
        return true; // a finished year is refused by the restore, as it always was
    const auto answer = host.message_box(
        QStringLiteral("L'anno %1 di %2 non è stato completato da una riapertura precedente. "
                       "Eliminarlo e ripetere la riapertura?")
            .arg(m_context.new_year())
            .arg(company_of(NomeDBNuovo)),
        Buttons::YesNo, Icon::Exclamation, QStringLiteral("Tarvin"));
    if (answer != server::Answer::Yes)
        return false;
    server::drop_database(m_control, NomeDBNuovo);
    return true;
}

ReopeningRun::Outcome ReopeningRun::run_locked(const QString& NomeDB, const QString& NomeDBNuovo) {
    server::Host& host = m_context.host;
    bool restored = false;
    QString description; // of the failure that ends the run
    try {
        m_step = QStringLiteral("la preparazione");
        m_step_database = NomeDB;
        // A right that is missing stops the run before anything has changed.
        if (!database_rights_ok(m_cn, host, NomeDB, m_context.user))
            return Outcome::NotStarted;
        if (!ready_to_start(NomeDB, NomeDBNuovo))
            return host.closed() ? Outcome::Closed : Outcome::NotStarted;
        // A log that cannot be opened is found before the server is touched.
        if (m_log_requested())
            m_open_log();
        delete_backup_file();
        if (m_observer)
            m_observer->before_backup(NomeDB, NomeDBNuovo);

        const QDateTime backup_started = server::server_now(m_control);
        m_cn.set_command_timeout(m_context.backup_timeout_s);
        db::Error failure(0, {});
        m_step = QStringLiteral("BACKUP_DATABASE_SQL");
        if (!Modulo_RIAPERTURAANNO::BACKUP_DATABASE_SQL(host, m_cn, NomeDB, host.temp_folder(),
                                                        &failure)) {
            if (host.closed())
                return Outcome::Closed;
            if (failure.timed_out())
                throw std::runtime_error(
                    timeout_text(m_step, NomeDB, m_context.backup_timeout_s).toStdString());
            host.message_box(QStringLiteral("NON CREO BACKUP"), Buttons::Ok, Icon::None, {});
            return Outcome::NotStarted;
        }
        // Another program, or another run sharing the folder, may have written the file.
        if (const std::optional<QString> refusal =
                server::check_backup(m_control, backup_path(), NomeDB, backup_started))
            throw std::runtime_error(refusal->toStdString());

        m_step = QStringLiteral("RIPRISTINA_DATABASE_SQL");
        m_step_database = NomeDBNuovo;
        m_single_user_attempted = true;
        if (!Modulo_RIAPERTURAANNO::RIPRISTINA_DATABASE_SQL(
                host, m_cn, m_context.settings(), NomeDB, NomeDBNuovo, host.temp_folder(),
                static_cast<std::int16_t>(m_context.closing_year),
                static_cast<std::int16_t>(m_context.new_year()), &failure)) {
            if (host.closed())
                return Outcome::Closed;
            if (failure.timed_out())
                throw std::runtime_error(
                    timeout_text(m_step, NomeDBNuovo, m_context.backup_timeout_s).toStdString());
            host.message_box(QStringLiteral("NON RIPRISTINO BACKUP"), Buttons::Ok, Icon::None, {});
            return Outcome::NotStarted;
        }
        restored = true;
        // Until the completion message, anyone can see that this year is not finished.
        server::mark_unfinished(m_control, NomeDBNuovo);
        m_cn.set_command_timeout(m_context.statement_timeout_s);
        return process_companies(NomeDB, NomeDBNuovo);
    } catch (const db::Error& e) {
        description = e.timed_out()
                          ? timeout_text(m_step, m_step_database, m_context.statement_timeout_s)
                          : server::describe_refusal(m_cn, e);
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

void ReopeningRun::stop_on_timeout(const QString& database) const {
    if (m_context.timeouts_reported > 0)
        throw std::runtime_error(
            timeout_text(m_step, database, m_context.statement_timeout_s).toStdString());
}

ReopeningRun::Outcome ReopeningRun::process_companies(const QString& NomeDB,
                                                      const QString& NomeDBNuovo) {
    server::Host& host = m_context.host;
    const int failures_before = m_context.failures_reported;
    m_context.timeouts_reported = 0;
    host.set_run_enabled(false);
    host.set_close_enabled(false);
    host.set_years_read_only();
    host.set_step(Step::Copia, true);

    for (int n = 1; n <= 5; ++n) {
        for (Step s : {Step::CreazioneMagazzino, Step::CreazioneMovimContabili,
                       Step::Inizializzazione, Step::RipristinoMagazzino})
            host.set_step(s, false);

        m_step = QStringLiteral("la lettura di AZIENDE");
        if (m_cn.is_open())
            m_cn.close();
        m_context.open(m_cn, NomeDBNuovo);
        const QString NUMERO_AZIENDA = QStringLiteral("Azienda_%1").arg(n);
        db::RecordSet azienda =
            m_cn.query(QStringLiteral("select * from AZIENDE where ID_Azienda='") +
                       NUMERO_AZIENDA + QLatin1Char('\''));
        azienda.move_first();
        if (azienda.eof())
            throw yearopen::no_current_record();
        const QString name = yearopen::as_text(azienda.field(QStringLiteral("Ragione_Sociale1")));
        host.set_company(name);
        if (!active(azienda.field(QStringLiteral("Attivata"))))
            continue;

        m_step = QStringLiteral("RIPRISTINA_MAGAZZINO");
        m_cn.begin();
        host.set_caption(QStringLiteral("RIPRISTINO MAGAZZINO AZIENDA N. %1 IN CORSO...").arg(n));
        yearopen::RIPRISTINA_MAGAZZINO(m_context, m_cn, NUMERO_AZIENDA);
        if (host.closed())
            return Outcome::Closed;
        m_cn.commit();
        m_cn.close();

        m_step = QStringLiteral("INIZIALIZZAZIONE_FILE");
        yearopen::INIZIALIZZAZIONE_FILE(m_context, NUMERO_AZIENDA, NomeDBNuovo);
        if (host.closed())
            return Outcome::Closed;
        stop_on_timeout(NomeDBNuovo);
        m_step = QStringLiteral("CREAZIONE_MOVIMENTI_MAGAZZINO");
        yearopen::CREAZIONE_MOVIMENTI_MAGAZZINO(m_context, m_cn, NUMERO_AZIENDA, NomeDB,
                                                NomeDBNuovo);
        if (host.closed())
            return Outcome::Closed;
        stop_on_timeout(NomeDBNuovo);
        m_step = QStringLiteral("CREAZIONE_MOVIMENTI_CONTABILI");
        yearopen::CREAZIONE_MOVIMENTI_CONTABILI(m_context, NUMERO_AZIENDA, NomeDB, NomeDBNuovo);
        if (host.closed())
            return Outcome::Closed;
        stop_on_timeout(NomeDBNuovo);
        host.message_box(QStringLiteral("Riapertura nuovo esercizio per L'azienda: ") + name +
                             QStringLiteral(" eseguita"),
                         Buttons::Ok, Icon::Information, QStringLiteral("Tarvin"));
        if (host.closed())
            return Outcome::Closed;
        if (m_observer)
            m_observer->company_done(n, name);
    }

    // A step that reported a failure went on, and so did the run: the new year is not
    // what the completion message would promise. It keeps its mark.
    if (m_context.failures_reported > failures_before)
        throw std::runtime_error(
            QStringLiteral("la riapertura non è completa (errori segnalati: %1): il "
                           "database %2 va eliminato prima di ripeterla; la prossima "
                           "riapertura lo propone")
                .arg(m_context.failures_reported - failures_before)
                .arg(NomeDBNuovo)
                .toStdString());
    m_step = QStringLiteral("la chiusura");
    delete_backup_file();
    server::clear_unfinished(m_control, NomeDBNuovo);
    host.set_close_enabled(true);
    host.set_caption(QStringLiteral("RIAPERTURA ARCHIVI CONCLUSA CON SUCCESSO!"));
    host.message_box(QStringLiteral("APERTURA NUOVO ESERCIZIO ESEGUITA CORRETTAMENTE"),
                     Buttons::Ok, Icon::Information, QStringLiteral("Tarvin 2005"));
    return Outcome::Completed;
}

void ReopeningRun::clean_up(const QString& NomeDB) {
    try {
        delete_backup_file();
    } catch (const std::exception&) {
        // Nothing more can be done here: a leftover file is deleted by the next run.
    }
    if (!m_single_user_attempted)
        return;
    QString problem;
    const auto give_back = [&](db::Connection& master) {
        if (server::user_access(master, NomeDB) == QLatin1String("SINGLE_USER") &&
            !server::give_back_multi_user(master, NomeDB))
            problem = server::multi_user_instruction(NomeDB);
    };
    try {
        give_back(m_control);
    } catch (const db::Error&) {
        // The run's session may be what failed: a new one tries again.
        try {
            db::Connection master;
            m_context.open(master, kMasterDatabase);
            give_back(master);
        } catch (const db::Error& e) {
            problem = server::multi_user_instruction(NomeDB) + QStringLiteral(" (") +
                      e.description() + QLatin1Char(')');
        }
    }
    if (!problem.isEmpty())
        m_context.host.message_box(QStringLiteral("ATTENZIONE: ") + problem, Buttons::Ok,
                                   Icon::Critical, QStringLiteral("Tarvin"));
}

QString company_of(const QString& database) {
    const qsizetype hash = database.lastIndexOf(QLatin1Char('#'));
    return hash < 0 ? database : database.left(hash);
}

} // namespace app
