#include "yearopen/archive.h"

#include "yearopen/counter_row.h"

#include "server/sql_quote.h"
#include "yearopen/collation.h"

#include <QStringList>
#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>

namespace yearopen {
namespace {

// The document tables of these causals are kept (exact, case-sensitive names).
const QStringList kKeptTables = {QStringLiteral("DISTINTA_BASE"), QStringLiteral("LISTINO_AUTO_1"),
                                 QStringLiteral("ORDINE_CLIENTE"),
                                 QStringLiteral("SCONTI_CLIENTI")};

// The 33 counters reset to 0, in their order.
QStringList counters() {
    QStringList names = {QStringLiteral("Progr_Fatture"),    QStringLiteral("Progr_ddt"),
                         QStringLiteral("Progr_OrdFor"),     QStringLiteral("Progr_Carico_Merce"),
                         QStringLiteral("Progr_Preventivo"), QStringLiteral("Progr_Bolla")};
    for (int n = 1; n <= 20; ++n)
        names << QStringLiteral("Progr_%1").arg(n);
    names << QStringLiteral("Codice_Libero") << QStringLiteral("Contatore_Corpo_Documenti")
          << QStringLiteral("Progr_Mov_Mag") << QStringLiteral("Progr_Mov_Cont")
          << QStringLiteral("Progr_Mov_Provv") << QStringLiteral("Progr_Mov_Trasp")
          << QStringLiteral("Progr_Mov_Iva");
    return names;
}

// A statement or record set that names a missing table is passed over; every other error
// ends the procedure. Returns false when the table was missing.
template <typename F> bool unless_table_missing(F&& step) {
    try {
        step();
        return true;
    } catch (const db::Error& e) {
        if (!e.table_missing())
            throw;
        return false;
    }
}

// The server's number for a column that a statement names and its table does not have.
constexpr std::int32_t kInvalidColumnName = 207;

// The counters reset in one statement that names them and nothing else of the table but its
// key: a column the server does not find (207, in whatever language it says so) is one of
// the counters, a field the row does not have (3265), as it has always been reported.
std::int64_t reset_counters(db::Connection& cn, const CounterRow& row, const QString& sets) {
    try {
        return cn.execute(row.update(sets));
    } catch (const db::Error& e) {
        const std::vector<db::Diagnostic>& records = e.records();
        if (std::any_of(records.begin(), records.end(), [](const db::Diagnostic& d) {
                return d.native == kInvalidColumnName;
            }))
            throw item_not_found();
        throw;
    }
}

// `statement` run only where `table` is there, as one statement of a batch: a statement
// that names a missing table is passed over. With `tables_only` the name must be a table
// proper, as the catalogue's list of tables has it; otherwise any object the statement
// could name will do.
QString where_present(const QString& table, const QString& statement, bool tables_only) {
    return QStringLiteral("IF OBJECT_ID(") + server::sql::literal(server::sql::identifier(table)) +
           (tables_only ? QStringLiteral(", N'U'") : QString()) + QStringLiteral(") IS NOT NULL ") +
           statement + QStringLiteral("\n");
}

QString empty_table(const QString& name, bool tables_only) {
    return where_present(name, QStringLiteral("delete  from ") + server::sql::identifier(name),
                         tables_only);
}

} // namespace

bool has_table(db::Connection& connection, const QString& table) {
    if (!connection.is_open())
        return false;
    const QString wanted = table.trimmed().toUpper();
    bool hit = false;
    try {
        for (const QString& name : connection.tables())
            hit = hit || name.toUpper().trimmed() == wanted;
    } catch (const db::Error&) {
        return false;
    }
    return hit;
}

StepResult initialise_archives(Context& context, YearConnection& new_year) {
    const StepReport report(context);
    run::Host& host = context.host;
    host.caption(QStringLiteral("STO INIZIALIZZANDO IL NUOVO ARCHIVIO..."));

    try {
        db::Connection& cn = new_year.open();
        db::Transaction transaction(cn); // nothing of this step remains unless it commits
        // The counters' row is found before anything is emptied: a table that cannot say
        // which row it is stops the step with nothing changed. A missing table is met where
        // the counters are reset, as it always was.
        CounterRow counter_row;
        unless_table_missing([&] { counter_row = CounterRow::find(cn); });

        // The archives emptied in one request.
        QString archives;
        for (const auto& [table, statement] :
             std::initializer_list<std::pair<const char*, const char*>>{
                 {"MOV_MAG", "delete  from MOV_MAG"},
                 {"MOV_CONT", "delete  from MOV_CONT"},
                 {"MOV_IVA", "delete  from MOV_IVA"},
                 {"MOV_PROVV", "delete  from MOV_PROVV"},
                 {"MOV_TRASP", "delete  from MOV_TRASP"},
                 {"ANAG_ART", "delete  from ANAG_ART WHERE ArticoloBloccato=-1"}})
            archives +=
                where_present(QString::fromLatin1(table), QString::fromLatin1(statement), false);
        archives +=
            where_present(QStringLiteral("SCADENZIARIO"),
                          QStringLiteral("DELETE  From scadenziario WHERE scadenza<'31/12/%1';")
                              .arg(context.closing_year),
                          true);
        cn.execute(archives);

        std::optional<db::RecordSet> causali;
        unless_table_missing([&] {
            causali = cn.query(QStringLiteral(
                "select Tipo_Causale,Nome_Tabella_Archiviazione_dati_documento as tabella "
                "from CAUSALI where Attivazione_causale=1"));
        });
        if (!causali)
            throw object_closed();
        // No active causal simply means no document table to empty; the others' tables are
        // emptied in one request.
        QString documents;
        for (causali->move_first(); !causali->eof(); causali->move_next()) {
            const db::Value& tabella = causali->field(QStringLiteral("tabella"));
            if (db::is_null(tabella))
                continue;
            // A char(n) column comes back padded to n: the name is used without its blanks,
            // as the existence test has always compared it.
            const QString X = trim_blanks(as_text(tabella));
            if (kKeptTables.contains(X))
                continue;
            documents += empty_table(QStringLiteral("T_") + X, false);
            documents += empty_table(QStringLiteral("C_") + X, true);
        }
        if (!documents.isEmpty())
            cn.execute(documents);

        host.caption(QStringLiteral("STO RESETTANDO I PROGRESSIVI..."));
        QStringList sets;
        for (const QString& name : counters())
            sets << name + QStringLiteral(" = 0");
        std::int64_t reset = -1;
        const bool found = unless_table_missing([&] {
            reset = reset_counters(cn, counter_row, sets.join(QStringLiteral(", ")));
        });
        if (!found)
            throw object_closed();
        if (reset == 0)
            throw no_current_record();

        transaction.commit();
        cn.close();
    } catch (const db::Error& e) {
        report_error(context, e, "INIZIALIZZAZIONE_FILE");
        return report.end();
    } catch (const StepError& e) {
        report_error(context, e, "INIZIALIZZAZIONE_FILE");
        return report.end();
    }
    host.step_done(run::Step::Inizializzazione, true);
    return report.end();
}

} // namespace yearopen

namespace yearopen {

QStringList reset_counter_names() {
    return counters();
}

bool keeps_document_tables(const QString& name) {
    return kKeptTables.contains(name);
}

} // namespace yearopen
