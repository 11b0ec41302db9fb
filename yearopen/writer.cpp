#include "yearopen/writer.h"

#include "server/sql_quote.h"
#include "yearopen/collation.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace yearopen {
namespace {

using server::sql::identifier;

bool blank(const db::Value& v) {
    return !db::is_null(v) && trim_blanks(as_text(v)).isEmpty();
}

// A text piece of a value, or Null kept as Null.
db::Value text_or_null(const db::Value& v, const std::function<QString(QString)>& f) {
    if (db::is_null(v))
        return v;
    return f(as_text(v));
}

// The movement's date written day first and read back: the date alone, its time dropped.
db::Value date_only(const db::Value& v) {
    if (const auto* dt = std::get_if<QDateTime>(&v))
        return QDateTime(dt->date(), QTime(0, 0));
    if (const auto* s = std::get_if<QString>(&v)) {
        const QDate d = QDate::fromString(s->left(10), QStringLiteral("dd/MM/yyyy"));
        if (d.isValid())
            return QDateTime(d, QTime(0, 0));
    }
    return v;
}

// Whether an amount is set: Null and 0 are left to the column's default.
bool amount_set(const db::Value& v) {
    if (db::is_null(v))
        return false;
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return *i != 0;
    if (const auto* d = std::get_if<double>(&v))
        return *d != 0.0;
    if (const auto* b = std::get_if<bool>(&v))
        return *b;
    if (const auto* s = std::get_if<QString>(&v)) {
        bool ok = false;
        const double d = s->trimmed().toDouble(&ok);
        return !ok || d != 0.0;
    }
    return true;
}

// The value a column's default gives when it is a constant: Null without a default; nullopt
// when it is an expression that only the server can work out.
std::optional<db::Value> constant_default(const db::Value& definition) {
    if (db::is_null(definition))
        return db::Value();
    QString core = as_text(definition).trimmed();
    while (core.size() >= 2 && core.startsWith(QLatin1Char('(')) && core.endsWith(QLatin1Char(')')))
        core = core.mid(1, core.size() - 2).trimmed();
    if (core.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0)
        return db::Value();
    static const QRegularExpression integer(QStringLiteral("^[+-]?\\d{1,18}$"));
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+\\.\\d*|\\.\\d+)$"));
    if (integer.match(core).hasMatch())
        return db::Value(static_cast<std::int64_t>(core.toLongLong()));
    if (decimal.match(core).hasMatch())
        return db::Value(core.toDouble());
    return std::nullopt;
}

const QStringList kAmountColumns = {QStringLiteral("Imponibile_Mov_Cont"),
                                    QStringLiteral("Imposta_Mov_Cont"),
                                    QStringLiteral("Totale_Mov_Cont")};

// Columns before and after the three amounts, in the writer's order.
const QStringList kHead = {
    QStringLiteral("Progr_Mov_Cont"),   QStringLiteral("ID_Mov_Cont"),
    QStringLiteral("Data_Mov_Cont"),    QStringLiteral("DESCRIZIONE_OPERAZIONE"),
    QStringLiteral("Tipo_Mov"),         QStringLiteral("Tipo_Documento"),
    QStringLiteral("Numero_documento"), QStringLiteral("UltimoAggiornamento"),
    QStringLiteral("tipoclifor"),       QStringLiteral("CodCliFor"),
    QStringLiteral("CodAgente"),        QStringLiteral("ID_Generico"),
    QStringLiteral("Sezione")};
const QStringList kTail = {QStringLiteral("Dep"),          QStringLiteral("Giorni_Scadenza"),
                           QStringLiteral("ID_PArtita"),   QStringLiteral("Stato_PArtita"),
                           QStringLiteral("Cod_Cantiere"), QStringLiteral("Cod_SubCantiere"),
                           QStringLiteral("User")};

QString insert_statement(const QString& table, unsigned amounts) {
    QStringList columns = kHead;
    for (int i = 0; i < 3; ++i)
        if (amounts & (1u << i))
            columns << kAmountColumns[i];
    columns << kTail;
    QStringList names, markers;
    for (const QString& c : columns) {
        names << identifier(c);
        markers << QStringLiteral("?");
    }
    return QStringLiteral("INSERT INTO ") + identifier(table) + QStringLiteral(" (") +
           names.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") +
           markers.join(QLatin1Char(',')) + QLatin1Char(')');
}

} // namespace

QString movement_key(const AccountingMovement& m) {
    QString year;
    if (!db::is_null(m.Data_Movimento)) {
        const db::Value& d = m.Data_Movimento;
        year = (std::holds_alternative<QString>(d) ? std::get<QString>(d) : as_text(d)).mid(6, 4);
    }
    const auto piece = [](const db::Value& v) { return trim_blanks(as_text(v)); };
    return year + QLatin1Char('*') + piece(m.Tp_CLI_FOR) + QLatin1Char('*') +
           as_text(m.Cod_CLIFOR) + QLatin1Char('*') + piece(m.Tipo_Documento) + QLatin1Char('*') +
           piece(m.Num_Documento);
}

bool lacks_key_values(const AccountingMovement& m) {
    return blank(m.Tipo_Documento) || blank(m.Data_Movimento) || blank(m.Tp_CLI_FOR) ||
           blank(m.Cod_CLIFOR) || blank(m.Num_Documento);
}

double leading_number(const db::Value& value) {
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
    QString text = as_text(value);
    text.remove(QLatin1Char(' ')).remove(QLatin1Char('\t'));
    const QRegularExpressionMatch match = number.match(text);
    return match.hasMatch() ? match.captured(0).toDouble() : 0.0;
}

QString missing_values_message(const QString& table) {
    return QStringLiteral("Attenzione!!!Non è stato possibile registrare questo movimento "
                          "contabile per problemi interni al programma, si prega di contattare "
                          "il Gestore!\r\n\r\nDETTAGLIO ERRORE: Non si è potuto creare l'ID del "
                          "Movimento Contabile (Nome File:") +
           table + QStringLiteral("), per mancanza parametri.");
}

MovementWriter::MovementWriter(Context& context, db::Connection& connection, QString table,
                               QString counter, std::size_t batch_rows)
    : m_context(context), m_cn(connection), m_table(std::move(table)),
      m_counter(std::move(counter)), m_batch_rows(std::max<std::size_t>(1, batch_rows)) {}

MovementWriter::~MovementWriter() {
    flush();
}

void MovementWriter::add(const AccountingMovement& m) {
    if (m_connection_lost)
        return; // nothing more reaches the new year, and the loss has been reported
    if (lacks_key_values(m)) {
        flush(); // the boxes keep the order of the movements
        m_context.host.ask(missing_values_message(m_table), run::Buttons::Ok, run::Icon::Critical,
                           QStringLiteral("CONTATTARE IL GESTORE - "));
        return;
    }
    const auto upper_trimmed = [](const QString& s) { return trim_blanks(server_upper(s)); };
    Pending row;
    row.head = {db::Value(), // the number, given when the batch takes its numbers
                movement_key(m),
                date_only(m.Data_Movimento),
                text_or_null(m.DESCRIZIONE_OPERAZIONE,
                             [](const QString& s) { return trim_blanks(server_upper(s.left(254))); }),
                text_or_null(m.Tipo_Mov, upper_trimmed),
                m.Tipo_Documento,
                m.Num_Documento,
                m_context.now(),
                m.Tp_CLI_FOR,
                m.Cod_CLIFOR,
                m.CodAgente,
                m.ID_Generico,
                m.Sezione};
    const db::Value* amounts[] = {&m.Imponibile, &m.Imposta, &m.Totale};
    for (unsigned i = 0; i < 3; ++i)
        if (amount_set(*amounts[i])) {
            row.set |= 1u << i;
            row.amounts[i] = *amounts[i];
        }
    row.tail = {m.DEPOSITO,
                m.Giorni_Scadenza,
                m.ID_PArtita,
                m.Partita_Chiusa,
                leading_number(m.Cod_Cantiere),
                leading_number(m.Cod_SubCantiere),
                QStringLiteral("Operatore")};
    m_pending.push_back(std::move(row));
    if (m_pending.size() >= m_batch_rows)
        write_batch();
}

std::vector<db::Value> MovementWriter::Pending::values(
    unsigned columns, const std::array<db::Value, 3>* defaults) const {
    std::vector<db::Value> v = head;
    v[0] = db::Value(number);
    for (unsigned i = 0; i < 3; ++i)
        if (columns & (1u << i))
            v.push_back((set & (1u << i)) || !defaults ? amounts[i] : (*defaults)[i]);
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
}

void MovementWriter::flush() noexcept {
    if (!m_pending.empty())
        write_batch();
}

void MovementWriter::report(const db::Error& e) noexcept {
    try {
        // A row the table refuses is the operator's to see and the copy goes on; a lost
        // connection loses every row after it, and the year is not opened.
        // It is said once: the movements after it would only repeat it, one box each.
        if (e.connection_failed()) {
            if (!m_connection_lost)
                report_error(m_context, e, "GENERO_MOVIMENTO_CONTABILE");
            m_connection_lost = true;
        } else
            report_error(m_context.host, e, "GENERO_MOVIMENTO_CONTABILE");
    } catch (...) {
    }
}

const std::optional<std::array<db::Value, 3>>& MovementWriter::amount_defaults() {
    if (m_amount_defaults)
        return *m_amount_defaults;
    std::optional<std::array<db::Value, 3>> found;
    try {
        db::RecordSet columns = m_cn.query(
            QStringLiteral("SELECT COLUMN_NAME, COLUMN_DEFAULT FROM INFORMATION_SCHEMA.COLUMNS "
                           "WHERE TABLE_NAME = ?"),
            {db::Value(m_table)});
        std::array<bool, 3> present{};
        std::array<std::optional<db::Value>, 3> defaults;
        for (; !columns.eof(); columns.move_next()) {
            const QString name = as_text(columns.field(0));
            for (std::size_t i = 0; i < 3; ++i)
                if (!present[i] &&
                    name.compare(kAmountColumns[static_cast<qsizetype>(i)], Qt::CaseInsensitive) == 0) {
                    present[i] = true;
                    defaults[i] = constant_default(columns.field(1));
                }
        }
        // A column the table lacks, or a default that is not a constant: the rows that do
        // not set that amount must leave it out, as they always have.
        if (std::all_of(defaults.begin(), defaults.end(),
                        [](const std::optional<db::Value>& d) { return d.has_value(); }))
            found = std::array<db::Value, 3>{*defaults[0], *defaults[1], *defaults[2]};
    } catch (const db::Error&) {
        found.reset();
    }
    m_amount_defaults = found;
    return *m_amount_defaults;
}

const CounterRow& MovementWriter::counter_row() {
    if (!m_counter_row)
        m_counter_row = CounterRow::find(m_cn);
    return *m_counter_row;
}

std::int64_t MovementWriter::read_counter() {
    db::RecordSet counter = m_cn.query(counter_row().select(identifier(m_counter)));
    if (counter.eof())
        throw no_current_record();
    return static_cast<std::int64_t>(leading_number(counter.field(0)));
}

void MovementWriter::save_counter(std::int64_t value) {
    const std::int64_t saved = m_cn.execute(
        counter_row().update(identifier(m_counter) + QStringLiteral(" = ?")), {db::Value(value)});
    if (saved == 0)
        throw no_current_record();
}

bool MovementWriter::write_together(std::vector<Pending>& batch) noexcept {
    // All or nothing: if any row is refused, the batch is undone and written row by row,
    // so that only the refused rows are missing and each gets its own message.
    try {
        db::Transaction transaction(m_cn);
        const std::int64_t last = read_counter();
        for (std::size_t i = 0; i < batch.size(); ++i)
            batch[i].number = last + 1 + static_cast<std::int64_t>(i);
        save_counter(last + static_cast<std::int64_t>(batch.size()));
        // The rows reach the table in the order they were read. Where the amounts' defaults
        // can be written out, every row goes in one array naming all three; otherwise each
        // run of rows that set the same amounts is one array, and the runs follow one another.
        const std::optional<std::array<db::Value, 3>>& defaults = amount_defaults();
        for (std::size_t begin = 0; begin < batch.size();) {
            const unsigned columns = defaults ? 7u : batch[begin].set;
            std::vector<std::vector<db::Value>> rows;
            std::size_t end = begin;
            for (; end < batch.size() && (defaults || batch[end].set == columns); ++end)
                rows.push_back(batch[end].values(columns, defaults ? &*defaults : nullptr));
            for (const std::optional<db::Error>& failure :
                 m_cn.execute_many(insert_statement(m_table, columns), rows))
                if (failure)
                    throw *failure;
            begin = end;
        }
        transaction.commit();
        m_written += static_cast<std::int64_t>(batch.size());
        return true;
    } catch (const db::Error&) {
        return false; // the transaction has rolled the batch back
    } catch (const StepError&) {
        return false;
    }
}

void MovementWriter::write_alone(Pending& row) noexcept {
    try {
        // The counter is saved before the row it numbers: a row refused afterwards leaves
        // its number unused.
        row.number = read_counter() + 1;
        save_counter(row.number);
        m_cn.execute(insert_statement(m_table, row.set), row.values(row.set, nullptr));
        ++m_written;
    } catch (const db::Error& e) {
        report(e);
    } catch (const StepError& e) {
        report_error(m_context.host, e, "GENERO_MOVIMENTO_CONTABILE");
    }
}

void MovementWriter::write_batch() noexcept {
    std::vector<Pending> batch = std::move(m_pending);
    m_pending.clear();
    if (m_connection_lost)
        return;
    if (batch.size() > 1 && write_together(batch))
        return;
    for (Pending& row : batch)
        if (!m_connection_lost)
            write_alone(row);
}

void write_accounting_movement(Context& context, const QString& table,
                               db::Connection& connection, const QString& counter,
                               const AccountingMovement& m) {
    MovementWriter writer(context, connection, table, counter, 1);
    writer.add(m);
}

} // namespace yearopen
