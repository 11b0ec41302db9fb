#include "yearopen/server_copy.h"

#include "server/sql_quote.h"
#include "yearopen/collation.h"
#include "yearopen/counter_row.h"
#include "yearopen/server_steps.h"
#include "yearopen/writer.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <vector>

namespace yearopen {
namespace {

using server::sql::identifier;

constexpr std::size_t kRedoBatchRows = 5000;

struct ColumnShape {
    QString type; // DATA_TYPE, lower case
    db::Value default_definition;
};
using Shape = QHash<QString, ColumnShape>; // lower-case column name -> its shape

bool is_text_type(const QString& t) {
    return t == QLatin1String("varchar") || t == QLatin1String("nvarchar") ||
           t == QLatin1String("char") || t == QLatin1String("nchar");
}
bool is_number_type(const QString& t) {
    static const QStringList kNumbers = {
        QStringLiteral("int"),     QStringLiteral("bigint"),     QStringLiteral("smallint"),
        QStringLiteral("tinyint"), QStringLiteral("decimal"),    QStringLiteral("numeric"),
        QStringLiteral("money"),   QStringLiteral("smallmoney"), QStringLiteral("float"),
        QStringLiteral("real")};
    return kNumbers.contains(t);
}

// A column default the statement can write out: "NULL" without one, or its number; nullopt
// for an expression only the server can work out.
std::optional<QString> default_sql(const db::Value& definition) {
    if (db::is_null(definition))
        return QStringLiteral("NULL");
    QString core = as_text(definition).trimmed();
    while (core.size() >= 2 && core.startsWith(QLatin1Char('(')) && core.endsWith(QLatin1Char(')')))
        core = core.mid(1, core.size() - 2).trimmed();
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d{1,18}|\\d+\\.\\d*|\\.\\d+)$"));
    if (core.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("NULL");
    if (number.match(core).hasMatch())
        return core;
    return std::nullopt;
}

// The statement parts that depend on the tables: the amounts with their defaults.
struct Plan {
    QStringList amounts; // the three amount expressions
};

const char* const kRead[] = {"Data_Mov_Cont",   "TipoCliFor",          "CodCliFor",
                             "Tipo_Documento",  "Numero_Documento",    "ID_Generico",
                             "Descrizione_Operazione", "Dep",          "Imponibile_Mov_Cont",
                             "Imposta_Mov_Cont", "Totale_Mov_Cont",    "Sezione",
                             "ID_PArtita",      "CodAgente",           "Tipo_Mov",
                             "Giorni_Scadenza", "Stato_Partita"};
const char* const kWritten[] = {
    "Progr_Mov_Cont", "ID_Mov_Cont",     "Data_Mov_Cont",       "DESCRIZIONE_OPERAZIONE",
    "Tipo_Mov",       "Tipo_Documento",  "Numero_documento",    "UltimoAggiornamento",
    "tipoclifor",     "CodCliFor",       "CodAgente",           "ID_Generico",
    "Sezione",        "Imponibile_Mov_Cont", "Imposta_Mov_Cont", "Totale_Mov_Cont",
    "Dep",            "Giorni_Scadenza", "ID_PArtita",          "Stato_PArtita",
    "Cod_Cantiere",   "Cod_SubCantiere", "User"};
const char* const kAmounts[] = {"Imponibile_Mov_Cont", "Imposta_Mov_Cont", "Totale_Mov_Cont"};

// The shape of the named columns of MOV_CONT, read as one row: how many of them the table
// has, then each one's type and default. Empty unless the table has them all.
template <std::size_t N> Shape shape_of(db::Connection& c, const char* const (&columns)[N]) {
    QStringList names, described;
    for (const char* column : columns) {
        const QString name = server::sql::literal(QString::fromLatin1(column));
        names << name;
        described << QStringLiteral("MAX(CASE WHEN COLUMN_NAME = %1 THEN DATA_TYPE END), "
                                    "MAX(CASE WHEN COLUMN_NAME = %1 THEN COLUMN_DEFAULT END)")
                         .arg(name);
    }
    db::RecordSet rs = c.query(
        QStringLiteral("SELECT COUNT(*), ") + described.join(QStringLiteral(", ")) +
        QStringLiteral(" FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 'MOV_CONT' AND "
                       "COLUMN_NAME IN (") +
        names.join(QStringLiteral(", ")) + QStringLiteral(")"));
    Shape shape;
    if (rs.eof() || as_text(rs.field(0)).toLongLong() != static_cast<qint64>(N))
        return shape;
    for (std::size_t i = 0; i < N; ++i)
        shape.insert(QString::fromLatin1(columns[i]).toLower(),
                     {as_text(rs.field(static_cast<int>(1 + 2 * i))).toLower(),
                      rs.field(static_cast<int>(2 + 2 * i))});
    return shape;
}

// Whether the statements give exactly the writer's rows for these tables, and how.
std::optional<Plan> plan_for(const Shape& closing, const Shape& opening) {
    for (const char* c : kRead)
        if (!closing.contains(QString::fromLatin1(c).toLower()))
            return std::nullopt; // the row-by-row copy reports the missing column
    for (const char* c : kWritten)
        if (!opening.contains(QString::fromLatin1(c).toLower()))
            return std::nullopt;
    const auto type = [&](const char* c) { return closing.value(QString::fromLatin1(c).toLower()).type; };
    // The date as a date-time, whose year and day the statement takes; the key's pieces and
    // the upper-cased texts as texts; the counterpart's code of a varying length, since it
    // goes into the key with its blanks.
    static const QStringList kDates = {QStringLiteral("datetime"), QStringLiteral("datetime2"),
                                       QStringLiteral("smalldatetime")};
    if (!kDates.contains(type("Data_Mov_Cont")))
        return std::nullopt;
    for (const char* c : {"TipoCliFor", "Tipo_Documento", "Numero_Documento",
                          "Descrizione_Operazione", "Tipo_Mov"})
        if (!is_text_type(type(c)))
            return std::nullopt;
    const QString code = type("CodCliFor");
    if (code != QLatin1String("varchar") && code != QLatin1String("nvarchar"))
        return std::nullopt;
    Plan plan;
    for (const char* a : kAmounts) {
        if (!is_number_type(type(a)))
            return std::nullopt;
        std::optional<QString> d =
            default_sql(opening.value(QString::fromLatin1(a).toLower()).default_definition);
        if (!d)
            return std::nullopt;
        const QString column = QStringLiteral("s.") + identifier(QString::fromLatin1(a));
        plan.amounts << QStringLiteral("CASE WHEN %1 <> 0 THEN %1 ELSE %2 END").arg(column, *d);
    }
    return plan;
}

// The closing year's movements, numbered once into the session's stage (see
// on_server::stage_rows): every chunk and the list of refused movements read its numbers.
const QString kStage = QStringLiteral("#riapertura_mov_cont");

// A movement the writer refuses: one of its key values made of blanks (Null is none).
const QString kBlankKey =
    QStringLiteral("(CASE WHEN s.Tipo_Documento = N'' OR s.TipoCliFor = N'' OR "
                   "s.CodCliFor = N'' OR s.Numero_Documento = N'' THEN 1 ELSE 0 END = 1)");

QString chunk_batch(const Plan& plan, const CounterRow& counter_row) {
    QStringList columns;
    for (const char* c : kWritten)
        columns << identifier(QString::fromLatin1(c));
    const QString year = QStringLiteral(
        "CASE WHEN s.Data_Mov_Cont IS NULL THEN '' ELSE RIGHT(CONCAT('000', "
        "YEAR(s.Data_Mov_Cont)), 4) END");
    const QString key =
        QStringLiteral("CONCAT(%1, '*', LTRIM(RTRIM(s.TipoCliFor)), '*', s.CodCliFor, '*', "
                       "LTRIM(RTRIM(s.Tipo_Documento)), '*', LTRIM(RTRIM(s.Numero_Documento)))")
            .arg(year);
    const QStringList values = {
        QStringLiteral("@last + ROW_NUMBER() OVER (ORDER BY s.riapertura_k)"),
        key,
        QStringLiteral("DATEADD(day, DATEDIFF(day, 0, s.Data_Mov_Cont), 0)"),
        QStringLiteral("LTRIM(RTRIM(UPPER(LEFT(s.Descrizione_Operazione, 254))))"),
        QStringLiteral("LTRIM(RTRIM(UPPER(s.Tipo_Mov)))"),
        QStringLiteral("s.Tipo_Documento"),
        QStringLiteral("s.Numero_Documento"),
        QStringLiteral("?"), // the moment of the copy
        QStringLiteral("s.TipoCliFor"),
        QStringLiteral("s.CodCliFor"),
        QStringLiteral("s.CodAgente"),
        QStringLiteral("s.ID_Generico"),
        QStringLiteral("s.Sezione"),
        plan.amounts[0],
        plan.amounts[1],
        plan.amounts[2],
        QStringLiteral("s.Dep"),
        QStringLiteral("ISNULL(s.Giorni_Scadenza, 0)"),
        QStringLiteral("s.ID_PArtita"),
        QStringLiteral("s.Stato_Partita"),
        QStringLiteral("0"),
        QStringLiteral("0"),
        QStringLiteral("'Operatore'")};
    // One request per chunk: the counter read, the rows and the counter saved, all or none.
    return QStringLiteral("SET XACT_ABORT ON; BEGIN TRANSACTION; DECLARE @last bigint; "
                          "") +
           counter_row.select(QStringLiteral("@last = ISNULL(Progr_mov_cont, 0)")) +
           QStringLiteral("; INSERT INTO MOV_CONT (") +
           columns.join(QLatin1Char(',')) + QStringLiteral(") SELECT ") +
           values.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + kStage +
           QStringLiteral(" s WHERE s.riapertura_k BETWEEN ? AND ? AND NOT ") + kBlankKey +
           QStringLiteral(" ORDER BY s.riapertura_k; ") +
           counter_row.update(QStringLiteral("Progr_mov_cont = @last + @@ROWCOUNT")) +
           QStringLiteral("; COMMIT TRANSACTION; SET XACT_ABORT OFF");
}

} // namespace

AccountingMovement movement_from(const db::RecordSet& rs) {
    const auto f = [&rs](const char* name) -> const db::Value& {
        return rs.field(QString::fromLatin1(name));
    };
    const db::Value& giorni = f("Giorni_Scadenza");
    return AccountingMovement{
        .Data_Movimento = f("Data_Mov_Cont"),
        .Giorni_Scadenza = db::is_null(giorni) ? db::Value(std::int64_t{0}) : giorni,
        .Tp_CLI_FOR = f("TipoCliFor"),
        .Cod_CLIFOR = f("CodCliFor"),
        .Tipo_Documento = f("Tipo_Documento"),
        .Num_Documento = f("Numero_Documento"),
        .ID_Generico = f("ID_Generico"),
        .DESCRIZIONE_OPERAZIONE = f("Descrizione_Operazione"),
        .DEPOSITO = f("Dep"),
        .Imponibile = f("Imponibile_Mov_Cont"),
        .Imposta = f("Imposta_Mov_Cont"),
        .Totale = f("Totale_Mov_Cont"),
        .Sezione = f("Sezione"),
        .ID_PArtita = f("ID_PArtita"),
        .Tipo_Mov = f("Tipo_Mov"),
        .Cod_Cantiere = db::Value(std::int64_t{0}),
        .Cod_SubCantiere = db::Value(std::int64_t{0}),
        .CodAgente = f("CodAgente"),
        .Partita_Chiusa = f("Stato_Partita"),
    };
}

namespace {

// The staged movements copied chunk by chunk, as they are numbered. True unless nothing
// more can reach the new year.
bool copy_staged(Context& context, db::Connection& opening, const Plan& plan,
                 const CounterRow& counter_row, std::int64_t total) {
    run::Host& host = context.host;
    // The movements the writer refuses, by their place in the reading order.
    std::vector<std::int64_t> refused;
    {
        db::RecordSet rs = opening.query(QStringLiteral("SELECT s.riapertura_k FROM ") + kStage +
                                         QStringLiteral(" s WHERE ") + kBlankKey +
                                         QStringLiteral(" ORDER BY s.riapertura_k"));
        for (; !rs.eof(); rs.move_next())
            refused.push_back(static_cast<std::int64_t>(as_text(rs.field(0)).toLongLong()));
    }
    const QString batch = chunk_batch(plan, counter_row);
    const QString missing = missing_values_message(QStringLiteral("MOV_CONT"));
    auto next_refused = refused.begin();
    const std::int64_t chunk = on_server::chunk_rows(total);
    for (std::int64_t first = 1; first <= total; first += chunk) {
        host.process_events();
        if (host.closed())
            return true; // the movements of the chunks before are written
        const std::int64_t last = std::min(total, first + chunk - 1);
        bool written = false;
        try {
            opening.execute(batch, {db::Value(context.now()), db::Value(first), db::Value(last)});
            written = true;
        } catch (const db::Error& e) {
            if (e.connection_failed()) {
                report_error(context, e, "GENERO_MOVIMENTO_CONTABILE");
                return true; // nothing more reaches the new year
            }
            opening.execute(
                QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION; SET XACT_ABORT OFF"));
        }
        if (written) {
            host.progress({run::Work::AccountingMovements, last, total});
            for (; next_refused != refused.end() && *next_refused <= last; ++next_refused)
                host.ask(missing, run::Buttons::Ok, run::Icon::Critical,
                         QStringLiteral("CONTATTARE IL GESTORE - "));
            continue;
        }
        // Refused as a whole: the chunk again through the writer, which finds the rows the
        // table refuses and shows every box in order. The stage is read a page at a time,
        // whole, so that the writer has the connection to itself.
        next_refused = std::upper_bound(next_refused, refused.end(), last);
        MovementWriter writer(context, opening, QStringLiteral("MOV_CONT"),
                              QStringLiteral("Progr_mov_cont"), kRedoBatchRows);
        const auto page_rows = static_cast<std::int64_t>(kRedoBatchRows);
        for (std::int64_t from = first; from <= last; from += page_rows) {
            const std::int64_t to = std::min(last, from + page_rows - 1);
            db::RecordSet rs = opening.query(
                QStringLiteral("SELECT * FROM ") + kStage +
                    QStringLiteral(" WHERE riapertura_k BETWEEN ? AND ? ORDER BY riapertura_k"),
                {db::Value(from), db::Value(to)});
            for (rs.move_first(); !rs.eof(); rs.move_next()) {
                host.process_events();
                if (host.closed())
                    return true;
                writer.add(movement_from(rs));
            }
            writer.flush();
            if (writer.connection_lost())
                return true;
        }
        host.progress({run::Work::AccountingMovements, last, total});
    }
    return true;
}

} // namespace

bool copy_on_server(Context& context, db::Connection& closing, db::Connection& opening,
                    const QString& closing_database) {
    const Shape closing_shape = shape_of(closing, kRead);
    std::optional<Plan> plan = plan_for(closing_shape, shape_of(opening, kWritten));
    if (!plan)
        return false;
    const CounterRow counter_row = CounterRow::find(opening);
    if (opening.query(counter_row.select(QStringLiteral("Progr_mov_cont"))).eof())
        return false; // each movement then reports the missing counter, as the writer does

    QStringList read;
    for (const char* c : kRead)
        read << QString::fromLatin1(c);
    const std::int64_t total = on_server::stage_rows(opening, kStage, closing_database,
                                                     QStringLiteral("MOV_CONT"), read);
    const bool done = copy_staged(context, opening, *plan, counter_row, total);
    on_server::drop_stage(opening, kStage);
    return done;
}

} // namespace yearopen
