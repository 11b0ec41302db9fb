#include "yearopen/accounting.h"

#include "yearopen/server_copy.h"
#include "yearopen/writer.h"

namespace yearopen {
namespace {

constexpr std::size_t kCopyBatchRows = 5000;

// Every closing-year row read by the program and handed to the writer.
void copy_row_by_row(Context& context, db::Connection& closing, db::Connection& opening) {
    // Each batch costs about ten round trips whatever its size (counter, inserts, the
    // driver's unprepare, the transaction's ends): large batches keep the copy's requests
    // to a few per thousand rows.
    MovementWriter writer(context, opening, QStringLiteral("MOV_CONT"),
                          QStringLiteral("Progr_mov_cont"), kCopyBatchRows);
    run::Host& host = context.host;
    const std::int64_t total = rows_or_unknown(closing, QStringLiteral("MOV_CONT"));
    std::int64_t copied = 0;
    try {
        db::RecordSet rs = closing.stream(QStringLiteral("select * from MOV_CONT "));
        for (rs.move_first(); !rs.eof(); rs.move_next()) {
            host.process_events();
            // Closed meanwhile: the copy stops here, with the movements read so far
            // written, as if each had been written when it was read.
            if (host.closed())
                break;
            host.progress({run::Work::AccountingMovements, ++copied, total});
            writer.add(movement_from(rs));
        }
    } catch (...) {
        writer.flush(); // what was read before the failure is written, as row by row
        throw;
    }
    writer.flush();
}

} // namespace

StepResult copy_accounting_movements(Context& context, YearConnection& closing_year,
                                     YearConnection& new_year) {
    const StepReport report(context);
    run::Host& host = context.host;
    host.caption(QStringLiteral("STO CREANDO I MOVIMENTI CONTABILI..."));

    try {
        db::Connection& closing = closing_year.open();
        db::Connection& opening = new_year.open();
        // A trigger on the new year's MOV_CONT sees the rows one statement at a time, as the
        // writer has always written them; so does one the server's copy cannot express.
        const QString what = QStringLiteral("Movimenti contabili copiati");
        std::optional<QString> why_row_by_row;
        if (!context.row_at_a_time)
            why_row_by_row = trigger_reason(opening, QStringLiteral("MOV_CONT"), QStringLiteral("INSERT"));
        if (!context.row_at_a_time && !why_row_by_row)
            why_row_by_row = copy_on_server(context, closing, opening, closing_year.database());
        if (why_row_by_row && !why_row_by_row->isEmpty())
            note_row_path(context, what, *why_row_by_row);
        if (context.row_at_a_time || why_row_by_row)
            copy_row_by_row(context, closing, opening);
        // The window closed meanwhile: the copy stopped with what it had written.
        if (host.closed())
            return report.end(StepEnd::StopRun);
    } catch (const db::Error& e) {
        report_error(context, e, "CREAZIONI_MOVIMENTI_CONTABILI");
        return report.end();
    } catch (const StepError& e) {
        report_error(context, e, "CREAZIONI_MOVIMENTI_CONTABILI");
        return report.end();
    }

    host.caption(QStringLiteral("RIPRISTINO MOVIMENTO CONTABILI COMPLETATI..."));
    host.step_done(run::Step::CreazioneMovimContabili, true);
    return report.end();
}

} // namespace yearopen
