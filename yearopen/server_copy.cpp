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
    // Each amount's expression where its default is a constant the statement can write in
    // its place; nullopt where the default is an expression only the server works out, so
    // that the rows that do not set that amount must leave the column out.
    std::optional<QString> amounts[3];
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

// Whether the statements give exactly the writer's rows for these tables, and how; or why
// not, for the operator.
struct Planned {
    std::optional<Plan> plan;
    QString why_not;
};

Planned plan_for(const Shape& closing, const Shape& opening) {
    const auto refuse = [](const QString& why) { return Planned{std::nullopt, why}; };
    for (const char* c : kRead)
        if (!closing.contains(QString::fromLatin1(c).toLower()))
            return refuse(QStringLiteral("il MOV_CONT dell'anno che si chiude non ha la "
                                         "colonna %1")
                              .arg(QString::fromLatin1(c)));
    for (const char* c : kWritten)
        if (!opening.contains(QString::fromLatin1(c).toLower()))
            return refuse(QStringLiteral("il MOV_CONT del nuovo anno non ha la colonna %1")
                              .arg(QString::fromLatin1(c)));
    const auto type = [&](const char* c) { return closing.value(QString::fromLatin1(c).toLower()).type; };
    const auto of_type = [&](const char* c) {
        return QStringLiteral("la colonna %1 di MOV_CONT è di tipo %2")
            .arg(QString::fromLatin1(c), type(c));
    };
    // The date as a date-time, whose year and day the statement takes; the key's pieces and
    // the upper-cased texts as texts; the counterpart's code of a varying length, since it
    // goes into the key with its blanks.
    static const QStringList kDates = {QStringLiteral("datetime"), QStringLiteral("datetime2"),
                                       QStringLiteral("smalldatetime")};
    if (!kDates.contains(type("Data_Mov_Cont")))
        return refuse(of_type("Data_Mov_Cont"));
    for (const char* c : {"TipoCliFor", "Tipo_Documento", "Numero_Documento",
                          "Descrizione_Operazione", "Tipo_Mov"})
        if (!is_text_type(type(c)))
            return refuse(of_type(c));
    const QString code = type("CodCliFor");
    if (code != QLatin1String("varchar") && code != QLatin1String("nvarchar"))
        return refuse(of_type("CodCliFor"));
    Plan plan;
    for (std::size_t i = 0; i < 3; ++i) {
        const char* a = kAmounts[i];
        if (!is_number_type(type(a)))
            return refuse(of_type(a));
        const QString column = QStringLiteral("s.") + identifier(QString::fromLatin1(a));
        if (std::optional<QString> d =
                default_sql(opening.value(QString::fromLatin1(a).toLower()).default_definition))
            plan.amounts[i] =
                QStringLiteral("CASE WHEN %1 <> 0 THEN %1 ELSE %2 END").arg(column, *d);
    }
    return {plan, QString()};
}

// The closing year's movements, numbered once into the session's stage (see
// on_server::stage_rows): every chunk and the list of refused movements read its numbers.
const QString kStage = QStringLiteral("#riapertura_mov_cont");

// A movement the writer refuses: one of its key values made of blanks (Null is none).
const QString kBlankKey =
    QStringLiteral("(CASE WHEN s.Tipo_Documento = N'' OR s.TipoCliFor = N'' OR "
                   "s.CodCliFor = N'' OR s.Numero_Documento = N'' THEN 1 ELSE 0 END = 1)");

// One chunk's statements and how many times the chunk's three values (the moment of the
// copy, the first and the last place) are to be given, in that order.
struct ChunkBatch {
    QString sql;
    int value_sets = 1;
};

ChunkBatch chunk_batch(const Plan& plan, const CounterRow& counter_row) {
    const QString year = QStringLiteral(
        "CASE WHEN s.Data_Mov_Cont IS NULL THEN '' ELSE RIGHT(CONCAT('000', "
        "YEAR(s.Data_Mov_Cont)), 4) END");
    const QString key =
        QStringLiteral("CONCAT(%1, '*', LTRIM(RTRIM(s.TipoCliFor)), '*', s.CodCliFor, '*', "
                       "LTRIM(RTRIM(s.Tipo_Documento)), '*', LTRIM(RTRIM(s.Numero_Documento)))")
            .arg(year);
    // The amounts whose default only the server works out: the rows that set none of them
    // name none, and so on for every mix, one statement each, numbered together.
    std::vector<std::size_t> left_out;
    for (std::size_t i = 0; i < 3; ++i)
        if (!plan.amounts[i])
            left_out.push_back(i);
    const QString source = kStage + QStringLiteral(" s");
    const QString in_chunk =
        QStringLiteral("s.riapertura_k BETWEEN ? AND ? AND NOT ") + kBlankKey;
    QString inserts;
    const unsigned mixes = 1u << left_out.size();
    for (unsigned mix = 0; mix < mixes; ++mix) {
        QStringList columns, conditions;
        QStringList values;
        for (const char* c : kWritten) {
            const QString name = QString::fromLatin1(c);
            const auto amount = std::find_if(std::begin(kAmounts), std::end(kAmounts),
                                             [&](const char* a) { return name == QLatin1String(a); });
            if (amount != std::end(kAmounts)) {
                const std::size_t i = static_cast<std::size_t>(amount - std::begin(kAmounts));
                const QString column = QStringLiteral("s.") + identifier(name);
                if (plan.amounts[i]) {
                    values << *plan.amounts[i];
                } else {
                    const std::size_t bit = static_cast<std::size_t>(
                        std::find(left_out.begin(), left_out.end(), i) - left_out.begin());
                    if (!(mix & (1u << bit))) {
                        conditions << QStringLiteral("ISNULL(%1, 0) = 0").arg(column);
                        continue; // left to its default
                    }
                    conditions << QStringLiteral("%1 <> 0").arg(column);
                    values << column;
                }
                columns << identifier(name);
                continue;
            }
            columns << identifier(name);
            if (name == QLatin1String("Progr_Mov_Cont"))
                values << (left_out.empty()
                               ? QStringLiteral("@last + ROW_NUMBER() OVER (ORDER BY s.riapertura_k)")
                               : QStringLiteral("@last + s.riapertura_n"));
            else if (name == QLatin1String("ID_Mov_Cont"))
                values << key;
            else if (name == QLatin1String("Data_Mov_Cont"))
                values << QStringLiteral("DATEADD(day, DATEDIFF(day, 0, s.Data_Mov_Cont), 0)");
            else if (name == QLatin1String("DESCRIZIONE_OPERAZIONE"))
                values << QStringLiteral("LTRIM(RTRIM(UPPER(LEFT(s.Descrizione_Operazione, 254))))");
            else if (name == QLatin1String("Tipo_Mov"))
                values << QStringLiteral("LTRIM(RTRIM(UPPER(s.Tipo_Mov)))");
            else if (name == QLatin1String("Numero_documento"))
                values << QStringLiteral("s.Numero_Documento");
            else if (name == QLatin1String("UltimoAggiornamento"))
                values << QStringLiteral("?"); // the moment of the copy
            else if (name == QLatin1String("tipoclifor"))
                values << QStringLiteral("s.TipoCliFor");
            else if (name == QLatin1String("Giorni_Scadenza"))
                values << QStringLiteral("ISNULL(s.Giorni_Scadenza, 0)");
            else if (name == QLatin1String("Cod_Cantiere") || name == QLatin1String("Cod_SubCantiere"))
                values << QStringLiteral("0");
            else if (name == QLatin1String("User"))
                values << QStringLiteral("'Operatore'");
            else if (name == QLatin1String("Stato_PArtita"))
                values << QStringLiteral("s.Stato_Partita");
            else
                values << QStringLiteral("s.") + identifier(name);
        }
        inserts += QStringLiteral("INSERT INTO MOV_CONT (") + columns.join(QLatin1Char(',')) +
                   QStringLiteral(") SELECT ") + values.join(QStringLiteral(", "));
        if (left_out.empty())
            inserts += QStringLiteral(" FROM ") + source + QStringLiteral(" WHERE ") + in_chunk +
                       QStringLiteral(" ORDER BY s.riapertura_k; SET @n = @n + @@ROWCOUNT; ");
        else
            // Numbered over the whole chunk before the mix is taken from it.
            inserts += QStringLiteral(" FROM (SELECT s.*, ROW_NUMBER() OVER (ORDER BY "
                                      "s.riapertura_k) AS riapertura_n FROM ") +
                       source + QStringLiteral(" WHERE ") + in_chunk +
                       QStringLiteral(") s WHERE ") + conditions.join(QStringLiteral(" AND ")) +
                       QStringLiteral(" ORDER BY s.riapertura_n; SET @n = @n + @@ROWCOUNT; ");
    }
    // One request per chunk: the counter read, the rows and the counter saved, all or none.
    return {QStringLiteral("SET XACT_ABORT ON; BEGIN TRANSACTION; DECLARE @last bigint; "
                           "DECLARE @n bigint; SET @n = 0; ") +
                counter_row.select(QStringLiteral("@last = ISNULL(Progr_mov_cont, 0)")) +
                QStringLiteral("; ") + inserts +
                counter_row.update(QStringLiteral("Progr_mov_cont = @last + @n")) +
                QStringLiteral("; COMMIT TRANSACTION; SET XACT_ABORT OFF"),
            static_cast<int>(mixes)};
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
    const ChunkBatch batch = chunk_batch(plan, counter_row);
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
            std::vector<db::Value> values;
            for (int n = 0; n < batch.value_sets; ++n)
                values.insert(values.end(),
                              {db::Value(context.now()), db::Value(first), db::Value(last)});
            opening.execute(batch.sql, values);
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

std::optional<QString> copy_on_server(Context& context, db::Connection& closing,
                                      db::Connection& opening, const QString& closing_database) {
    const Shape closing_shape = shape_of(closing, kRead);
    const Planned planned = plan_for(closing_shape, shape_of(opening, kWritten));
    if (!planned.plan)
        return planned.why_not;
    const CounterRow counter_row = CounterRow::find(opening);
    if (opening.query(counter_row.select(QStringLiteral("Progr_mov_cont"))).eof())
        // each movement then reports the missing counter, as the writer does: no more to say
        return QString();

    QStringList read;
    for (const char* c : kRead)
        read << QString::fromLatin1(c);
    const std::int64_t total = on_server::stage_rows(opening, kStage, closing_database,
                                                     QStringLiteral("MOV_CONT"), read);
    copy_staged(context, opening, *planned.plan, counter_row, total);
    on_server::drop_stage(opening, kStage);
    return std::nullopt;
}

} // namespace yearopen
