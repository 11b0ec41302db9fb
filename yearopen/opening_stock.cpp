#include "yearopen/opening_stock.h"

#include "yearopen/collation.h"
#include "yearopen/counter_row.h"
#include "yearopen/server_steps.h"
#include "yearopen/stock.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace yearopen {
namespace {

// Rows per parameter array: each array costs its own round trips (the rows, the driver's
// unprepare, the counter save), so large arrays keep the requests few.
constexpr std::size_t kBatchRows = 5000;

const QString kInsert = QStringLiteral(
    "INSERT INTO MOV_MAG (Progr_Mov_Mag,DataMov,DEP,Carico_Scarico,DescrMov,oRAMov,TipoMov,"
    "CodCliFor,TipoCliFor,TipoDoc,DataDoc,CodArt,CodIva,CostoMedio,CostoUltimo,CostoStandard,"
    "Qta,NumDoc,Omaggio,Art_Componente_Distinta_Base) VALUES (?,?,?,'C',"
    "'RIPORTO DA ESERCIZIO PRECEDENTE',?,'RIAPERTURA','TARVIN','F','RIAPERTURA',?,?,?,?,?,?,?,"
    "'0',0,0)");

// A stock that is not 0; Null counts as 0.
bool has_stock(const db::Value& v) {
    if (db::is_null(v))
        return false;
    if (const auto* d = std::get_if<double>(&v))
        return *d != 0.0;
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return *i != 0;
    return as_text(v).toDouble() != 0.0;
}

// The counter holds the number the next movement takes.
std::int64_t counter_value(db::RecordSet& counter) {
    counter.move_first();
    if (counter.eof())
        throw no_current_record();
    return static_cast<std::int64_t>(as_text(counter.field(0)).toDouble());
}

// A date-time, not a date: it reaches a datetime column exactly, whatever the session's
// DATEFORMAT.
QDateTime first_day(const Context& context) {
    return QDateTime(QDate(context.new_year(), 1, 1), QTime(0, 0));
}

// Each movement's own time of day, to the second, as a time value.
QTime time_of_day(const Context& context) {
    const QTime now = context.now().time();
    return QTime(now.hour(), now.minute(), now.second());
}

// How the writing of the movements ended.
enum class Written {
    NoArticles, // the closing year has no article: nothing written
    All,
    Stopped, // the window closed meanwhile: what was written goes with the transaction
};

// The movements written through the program: the closing year's articles streamed, the
// movements sent back in parameter arrays.
Written write_row_by_row(Context& context, db::Connection& closing_year, db::Connection& new_year,
                         db::RecordSet& counter, const CounterRow& counter_row) {
    run::Host& host = context.host;
    std::optional<db::RecordSet> list = closing_year.stream(QStringLiteral(
        "select codart,Giacenza1,Giacenza2,CodIva,CostoStandard,CostoMedio,CostoUltimo "
        "from ANAG_ART"));
    db::RecordSet& articles = *list;
    articles.move_first();
    if (articles.eof())
        return Written::NoArticles;
    host.busy(true);
    const std::int64_t articles_total = rows_or_unknown(closing_year, QStringLiteral("ANAG_ART"));
    std::int64_t articles_done = 0;

    // The counter is read when the first movement is to be written: without stock to
    // carry, an empty counter table is never read at all.
    std::optional<std::int64_t> next;
    const auto take_number = [&]() -> std::int64_t {
        if (!next)
            next = counter_value(counter);
        return (*next)++;
    };
    const QDateTime day = first_day(context);
    std::vector<std::vector<db::Value>> rows;
    const auto write = [&] {
        if (rows.empty())
            return;
        for (const std::optional<db::Error>& failure : new_year.execute_many(kInsert, rows))
            if (failure)
                throw *failure;
        new_year.execute(counter_row.update(QStringLiteral("Progr_Mov_Mag = ?")),
                         {db::Value(*next)});
        rows.clear();
    };
    for (; !articles.eof(); articles.move_next()) {
        host.process_events();
        if (host.closed())
            return Written::Stopped;
        host.progress({run::Work::OpeningStock, ++articles_done, articles_total});
        for (int n = 1; n <= 2; ++n) {
            const db::Value& qta = articles.field(QStringLiteral("Giacenza%1").arg(n));
            if (!has_stock(qta))
                continue;
            rows.push_back({take_number(), day, QStringLiteral("0%1").arg(n), time_of_day(context),
                            day, articles.field(QStringLiteral("codart")),
                            articles.field(QStringLiteral("CodIva")),
                            articles.field(QStringLiteral("CostoMedio")),
                            articles.field(QStringLiteral("CostoUltimo")),
                            articles.field(QStringLiteral("CostoStandard")), qta});
        }
        if (rows.size() >= kBatchRows)
            write();
    }
    write();
    return Written::All;
}

// The movements written by the server from the closing year's articles, a chunk of
// articles per statement, numbered as the row-by-row writing numbers them.
Written write_on_server(Context& context, db::Connection& new_year, db::RecordSet& counter,
                        const CounterRow& counter_row, const QString& closing_database) {
    run::Host& host = context.host;
    const std::int64_t articles = on_server::stage_articles(new_year, closing_database);
    struct DropStage {
        db::Connection& cn;
        ~DropStage() { on_server::drop_stage(cn, on_server::kArticleStage); }
    } drop_stage{new_year};
    if (articles == 0)
        return Written::NoArticles;
    host.busy(true);

    // As row by row, an empty counter table fails only where there is stock to carry.
    counter.move_first();
    if (counter.eof()) {
        if (on_server::has_stock_to_carry(new_year, closing_database))
            throw no_current_record();
        return Written::All;
    }
    std::int64_t next = counter_value(counter);
    const QDateTime day = first_day(context);
    const std::int64_t first_number = next;
    const std::int64_t chunk = on_server::chunk_rows(articles);
    for (std::int64_t first = 1; first <= articles; first += chunk) {
        host.process_events();
        if (host.closed())
            return Written::Stopped;
        const std::int64_t last = std::min(articles, first + chunk - 1);
        next += on_server::write_opening_movements(new_year, first, last, next, day,
                                                   time_of_day(context));
        host.progress({run::Work::OpeningStock, last, articles});
    }
    if (next != first_number)
        new_year.execute(counter_row.update(QStringLiteral("Progr_Mov_Mag = ?")),
                         {db::Value(next)});
    return Written::All;
}

} // namespace

StepResult write_opening_stock(Context& context, YearConnection& closing_year,
                               YearConnection& new_year) {
    const StepReport report(context);
    run::Host& host = context.host;
    host.caption(QStringLiteral("STO CREANDO I MOVIMENTI DI MAGAZZINO NEL NUOVO DB"));

    try {
        db::Connection& opening = new_year.open();

        db::RecordSet guard = opening.query(
            QStringLiteral("select TOP 1 TipoMov from MOV_MAG where TipoMov='RIAPERTURA'"));
        if (guard.row_count() == 1) {
            host.ask(QStringLiteral("Ripertura Magazzino Già esistente, impossibile "
                                    "continuare!"),
                     run::Buttons::Ok, run::Icon::Exclamation, QStringLiteral("Tarvin"));
            host.busy(false);
            return report.end(StepEnd::EndProgram);
        }

        const CounterRow counter_row = CounterRow::find(opening);
        db::RecordSet counter = opening.query(counter_row.select(QStringLiteral("progr_mov_mag")));

        // Row by row, both transactions are begun before the article list is read: the list
        // is streamed on the closing year's connection, which cannot change its transaction
        // state meanwhile. On the server, the closing year is read by its three-part name
        // inside the new year's transaction, and needs no connection of its own.
        // A trigger on MOV_MAG sees the movements one statement at a time, as they have
        // always been written.
        std::optional<QString> why_row_by_row;
        if (!context.row_at_a_time)
            why_row_by_row = trigger_reason(opening, QStringLiteral("MOV_MAG"), QStringLiteral("INSERT"));
        if (why_row_by_row)
            note_row_path(context, QStringLiteral("Movimenti di magazzino di apertura scritti"),
                          *why_row_by_row);
        const bool row_by_row = context.row_at_a_time || why_row_by_row;

        db::Connection* closing = nullptr;
        std::optional<db::Transaction> closing_transaction;
        if (row_by_row) {
            closing = &closing_year.open();
            closing_transaction.emplace(*closing);
        }
        db::Transaction transaction(
            opening); // its inserts and counter changes go unless it commits
        const Written written =
            row_by_row
                ? write_row_by_row(context, *closing, opening, counter, counter_row)
                : write_on_server(context, opening, counter, counter_row, closing_year.database());
        if (written == Written::Stopped)
            return report.end(StepEnd::StopRun);
        if (written == Written::NoArticles) {
            transaction.rollback();
            if (closing_transaction)
                closing_transaction->rollback();
            host.ask(QStringLiteral("Nessun Articolo trovato"), run::Buttons::Ok,
                     run::Icon::Exclamation, QStringLiteral("Tarvin"));
            return report.end();
        }
        if (closing_transaction)
            closing_transaction->commit();
        transaction.commit();

        if (const StepResult stock = recompute_stock(context, opening); stock.end != StepEnd::Done)
            return report.end(stock.end);
    } catch (const db::Error& e) {
        report_error(context, e, "CREAZIONE_MOVIMENTI_MAGAZZINO");
        return report.end();
    } catch (const StepError& e) {
        report_error(context, e, "CREAZIONE_MOVIMENTI_MAGAZZINO");
        return report.end();
    }

    host.step_done(run::Step::CreazioneMagazzino, true);
    host.busy(false);
    host.caption(QStringLiteral("Riapertura Magazzino  completata!"));
    return report.end();
}

} // namespace yearopen
