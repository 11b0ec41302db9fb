#include "yearopen/archive.h"

#include "server/sql_quote.h"
#include "yearopen/collation.h"

#include <QStringList>
#include <optional>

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
        if (e.number() != db::kTableMissing)
            throw;
        return false;
    }
}

void empty_table(db::Connection& cn, const QString& name) {
    unless_table_missing(
        [&] { cn.execute(QStringLiteral("delete  from ") + server::sql::identifier(name)); });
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
    server::Host& host = context.host;
    host.set_caption(QStringLiteral("STO INIZIALIZZANDO IL NUOVO ARCHIVIO..."));

    try {
        db::Connection& cn = new_year.open();
        db::Transaction transaction(cn); // nothing of this step remains unless it commits

        for (const char* statement :
             {"delete  from MOV_MAG", "delete  from MOV_CONT", "delete  from MOV_IVA",
              "delete  from MOV_PROVV", "delete  from MOV_TRASP",
              "delete  from ANAG_ART WHERE ArticoloBloccato=-1"})
            unless_table_missing([&] { cn.execute(QString::fromLatin1(statement)); });

        if (has_table(cn, QStringLiteral("SCADENZIARIO")))
            unless_table_missing([&] {
                cn.execute(QStringLiteral("DELETE  From scadenziario WHERE scadenza<'31/12/%1';")
                               .arg(context.closing_year));
            });

        std::optional<db::RecordSet> causali;
        unless_table_missing([&] {
            causali = cn.query(QStringLiteral(
                "select Tipo_Causale,Nome_Tabella_Archiviazione_dati_documento as tabella "
                "from CAUSALI where Attivazione_causale=1"));
        });
        if (!causali)
            throw object_closed();
        // No active causal simply means no document table to empty.
        for (causali->move_first(); !causali->eof(); causali->move_next()) {
            const db::Value& tabella = causali->field(QStringLiteral("tabella"));
            if (db::is_null(tabella))
                continue;
            const QString X = as_text(tabella);
            if (kKeptTables.contains(X))
                continue;
            empty_table(cn, QStringLiteral("T_") + X);
            if (has_table(cn, QStringLiteral("C_") + X))
                empty_table(cn, QStringLiteral("C_") + X);
        }

        host.set_caption(QStringLiteral("STO RESETTANDO I PROGRESSIVI..."));
        QStringList sets;
        for (const QString& name : counters())
            sets << name + QStringLiteral(" = 0");
        std::int64_t reset = -1;
        const bool found = unless_table_missing([&] {
            reset = cn.execute(QStringLiteral("UPDATE TOP (1) CONTATORI SET ") +
                               sets.join(QStringLiteral(", ")));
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
    host.set_step(server::Step::Inizializzazione, true);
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
