#include "yearopen/context.h"

#include "yearopen/collation.h"

#include <QStringList>
#include <algorithm>

namespace yearopen {

namespace {

void show_error(run::Host& host, std::int32_t number, const QString& description,
                const char* procedure) {
    const QString text = QStringLiteral("Error %1 (%2) in procedure %3 of Form frmRiapri")
                             .arg(number)
                             .arg(description, QString::fromLatin1(procedure));
    host.ask(text, run::Buttons::Ok, run::Icon::None, QString());
}

} // namespace

void report_error(run::Host& host, const db::Error& error, const char* procedure) {
    show_error(host, shown_number(error), error.description(), procedure);
}

std::int32_t shown_number(const db::Error& error) {
    if (error.at_login() || error.connection_lost())
        return kConnectionFailed;
    if (error.table_missing())
        return kTableMissing;
    if (error.has_sqlstate(u"08003"))
        return kObjectClosed;
    if (error.has_sqlstate(u"08002"))
        return kObjectOpen;
    if (error.has_sqlstate(u"07009"))
        return kItemNotFound;
    if (error.connection_failed())
        return kConnectionFailed;
    const std::vector<db::Diagnostic>& records = error.records();
    if (!records.empty() && records.front().sqlstate.isEmpty() && records.front().native != 0)
        return records.front().native;
    return kCommandFailed;
}

void report_error(Context& context, const db::Error& error, const char* procedure) {
    ++context.failures_reported;
    if (error.timed_out()) {
        ++context.timeouts_reported;
        if (error.at_login())
            ++context.login_timeouts_reported;
    }
    report_error(context.host, error, procedure);
}

std::int64_t rows_or_unknown(db::Connection& connection, const QString& table) {
    try {
        db::RecordSet count = connection.query(QStringLiteral("SELECT COUNT(*) FROM ") + table);
        count.move_first();
        if (count.eof())
            return 0;
        return static_cast<std::int64_t>(as_text(count.field(0)).toDouble());
    } catch (const db::Error&) {
        return 0;
    }
}

void note_row_path(Context& context, const QString& what, const QString& reason) {
    const QString said = what + QStringLiteral(": ") + reason;
    if (std::find(context.row_path_reasons.begin(), context.row_path_reasons.end(), said) ==
        context.row_path_reasons.end())
        context.row_path_reasons.push_back(said);
    context.host.caption(what + QStringLiteral(" riga per riga: ") + reason);
}

std::optional<QString> trigger_reason(db::Connection& connection, const QString& table,
                                      const QString& event) {
    QStringList names;
    // A failure here (a time-out, a lost connection) is the step's, as any statement's.
    db::RecordSet rs = connection.query(
        QStringLiteral("SELECT t.name FROM sys.triggers t JOIN sys.trigger_events e ON "
                       "e.object_id = t.object_id WHERE t.parent_id = OBJECT_ID(?) AND "
                       "t.is_disabled = 0 AND e.type_desc = ? ORDER BY t.name"),
        {db::Value(table), db::Value(event)});
    for (; !rs.eof(); rs.move_next())
        names << as_text(rs.field(0));
    if (names.isEmpty())
        return std::nullopt;
    return QStringLiteral("%1 ha %2 %3 su %4, che il server esegue una volta per istruzione")
        .arg(table,
             names.size() == 1 ? QStringLiteral("il trigger") : QStringLiteral("i trigger"),
             names.join(QStringLiteral(", ")), event);
}

StepResult StepReport::end(StepEnd end) const {
    if (end == StepEnd::Done && m_context.host.closed())
        end = StepEnd::StopRun;
    return {end, m_context.failures_reported - m_failures,
            m_context.timeouts_reported - m_timeouts,
            m_context.login_timeouts_reported - m_login_timeouts};
}

StepError::StepError(std::int32_t number, const QString& description)
    : std::runtime_error(description.toStdString()), m_number(number) {}

StepError no_current_record() {
    return StepError(3021, QStringLiteral("Either BOF or EOF is True, or the current record has "
                                          "been deleted. Requested operation requires a current "
                                          "record."));
}

StepError item_not_found() {
    return StepError(3265, QStringLiteral("Item cannot be found in the collection corresponding "
                                          "to the requested name or ordinal."));
}

StepError object_closed() {
    return StepError(3704, QStringLiteral("Operation is not allowed when the object is closed."));
}

void report_error(run::Host& host, const StepError& error, const char* procedure) {
    show_error(host, error.number(), error.description(), procedure);
}

void report_error(Context& context, const StepError& error, const char* procedure) {
    ++context.failures_reported;
    report_error(context.host, error, procedure);
}

} // namespace yearopen
