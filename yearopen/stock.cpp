#include "yearopen/stock.h"

#include "yearopen/collation.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <vector>

namespace yearopen {
namespace {

// One deposit's total of the movements of the article row being written: the plain sum of
// Qta over the article's code and the deposit's code, 0 without movements.
QString deposit_sum(int n, const QString& article_code) {
    return QStringLiteral("ISNULL((SELECT SUM(m.Qta) FROM MOV_MAG m WHERE m.CodArt = %1 "
                          "AND m.Dep = '%2'), 0)")
        .arg(article_code, QStringLiteral("0%1").arg(n));
}

QString set_all_deposits(const QString& article_code) {
    QString sets;
    for (int n = 1; n <= 5; ++n) {
        if (n > 1)
            sets += QStringLiteral(", ");
        sets += QStringLiteral("Giacenza%1 = ").arg(n) + deposit_sum(n, article_code);
    }
    return sets;
}

// The five deposits' totals of a group of movements, as columns q1 to q5 (Null without
// movements there).
QString deposit_sums() {
    QStringList sums;
    for (int n = 1; n <= 5; ++n)
        sums << QStringLiteral("SUM(CASE WHEN m.Dep = '0%1' THEN m.Qta END) AS q%1").arg(n);
    return sums.join(QStringLiteral(", "));
}

QString set_from_sums() {
    QStringList sets;
    for (int n = 1; n <= 5; ++n)
        sets << QStringLiteral("Giacenza%1 = ISNULL(s.q%1, 0)").arg(n);
    return sets.join(QStringLiteral(", "));
}

// The articles of a slice whose code no other row shares, between two codes: each one's
// five totals summed over its movements (Null, so 0, for an article without movements
// there), all written by one pass over the slice. Each code finds its movements as it is
// stored, leading blanks and all. The rows sharing a code are counted within the slice's
// range too (rows the server holds equal are in the same range), so that each slice reads
// its own part of the register, not all of it. One request; its values: the two codes,
// three times, each as `bound` makes a parameter of the code's own type.
QString unique_codes_batch(const QString& bound) {
    const QString where = QStringLiteral(
        " WHERE ANAG_ART.CodArt >= %1 AND ANAG_ART.CodArt <= %1 AND ANAG_ART.CodArt IN (SELECT "
        "CodArt FROM ANAG_ART WHERE CodArt >= %1 AND CodArt <= %1 GROUP BY CodArt HAVING "
        "COUNT(*) = 1)");
    return QStringLiteral("UPDATE ANAG_ART SET ") + set_from_sums() +
           QStringLiteral(" FROM ANAG_ART JOIN (SELECT a.CodArt AS code, ") + deposit_sums() +
           QStringLiteral(" FROM ANAG_ART a LEFT JOIN MOV_MAG m ON m.CodArt = a.CodArt AND m.Dep "
                          "IN ('01', '02', '03', '04', '05') WHERE a.CodArt >= %1 AND a.CodArt <= %1 "
                          "GROUP BY a.CodArt) s ON s.code = ANAG_ART.CodArt")
               .arg(bound) +
           where.arg(bound);
}

// A slice's bounds are compared as the register orders its codes. The program's texts
// travel as nvarchar, and a varchar code compared with an nvarchar value is compared as
// nvarchar: under a SQL_ collation by other rules than its ORDER BY ('a-c' sorts before 'ab'
// as varchar, after it as nvarchar), so that a code could fall outside every slice. A
// varchar or char code is therefore compared with a varchar parameter of its own length.
QString code_bound(db::Connection& cn) {
    db::RecordSet rs = cn.query(QStringLiteral(
        "SELECT DATA_TYPE, CHARACTER_MAXIMUM_LENGTH FROM INFORMATION_SCHEMA.COLUMNS WHERE "
        "TABLE_NAME = N'ANAG_ART' AND COLUMN_NAME = N'CodArt'"));
    if (rs.eof())
        return QStringLiteral("?");
    const QString type = as_text(rs.field(0)).toLower();
    if (type != QLatin1String("varchar") && type != QLatin1String("char"))
        return QStringLiteral("?");
    const qint64 length = as_text(rs.field(1)).toLongLong();
    return QStringLiteral("CAST(? AS varchar(%1))")
        .arg(length <= 0 ? QStringLiteral("max") : QString::number(length));
}

// The recomputation writes the register in this many slices, none smaller than this: each
// slice costs one request for all its codes, and one more for each further
// kSharedCodesPerRequest codes that several rows share (six values each: a request holds
// at most 2,100). A slice's articles lie all over the table (the register is read in code
// order, not in the order it was written), so each slice's statements touch most of its
// pages whatever the slice's size: a fixed number of slices keeps twice the articles at
// twice the work.
constexpr std::size_t kSlices = 4;
constexpr std::size_t kMinSliceRows = 5000;
constexpr std::size_t kSharedCodesPerRequest = 300;
constexpr std::size_t kArticlesPerRequest = 250; // seven values each, one statement per article

// Statements sent together, a number of them at a time: each request holds at most
// `per_request` of the statements that count.
class Requests {
public:
    Requests(db::Connection& connection, std::size_t per_request)
        : m_connection(connection), m_per_request(per_request) {}
    void add(const QString& statement, const std::vector<db::Value>& values, bool counts = true) {
        if (counts && m_counted == m_per_request)
            send();
        if (!m_batch.isEmpty())
            m_batch += QStringLiteral("; ");
        m_batch += statement;
        m_values.insert(m_values.end(), values.begin(), values.end());
        m_counted += counts ? 1 : 0;
    }
    void send() {
        if (!m_batch.isEmpty())
            m_connection.execute(m_batch, m_values);
        m_batch.clear();
        m_values.clear();
        m_counted = 0;
    }

private:
    db::Connection& m_connection;
    std::size_t m_per_request;
    QString m_batch;
    std::vector<db::Value> m_values;
    std::size_t m_counted = 0;
};

struct Article {
    QString code; // as stored, not trimmed
    bool null_code = false;
};

} // namespace

StepResult recompute_stock(Context& context, db::Connection& new_year) {
    const StepReport report(context);
    run::Host& host = context.host;
    host.busy(true);

    new_year.execute(QStringLiteral("update anag_Art set giacenza1=0,giacenza2=0"));

    // Streamed: of each row only its code and, for the first row of a code, its description
    // are kept, whatever the size of the article register.
    std::optional<db::RecordSet> stream =
        new_year.stream(QStringLiteral("select * from ANAG_ART order by CodArt"));
    db::RecordSet& articles = *stream;
    articles.move_first();
    if (articles.eof()) {
        stream.reset();
        host.ask(kNoArticlesMessage, run::Buttons::Ok, run::Icon::Exclamation,
                 QStringLiteral("Riapertura"));
        host.busy(false);
        return report.end(StepEnd::CloseWindow);
    }

    // Each article is found again by its key (article_key), as the server compares it: the
    // first row equal to that key takes the totals. Equal codes are grouped here the way the
    // server's case-insensitive collation groups them.
    std::vector<Article> list;
    QHash<QString, qsizetype> first_row_of; // collation key -> row in `list`
    QHash<QString, int> rows_with;          // collation key -> rows sharing it
    QHash<QString, QString> description_of; // collation key -> DescrArt of its first row
    for (; !articles.eof(); articles.move_next()) {
        const db::Value& code = articles.field(QStringLiteral("CodArt"));
        Article a;
        a.null_code = db::is_null(code);
        if (!a.null_code) {
            a.code = as_text(code);
            const QString key = collation_key(a.code);
            if (!first_row_of.contains(key)) {
                first_row_of.insert(key, static_cast<qsizetype>(list.size()));
                description_of.insert(key, as_text(articles.field(QStringLiteral("DescrArt"))));
            }
            ++rows_with[key];
        }
        list.push_back(std::move(a));
    }
    stream.reset(); // the connection is free for the updates

    // A trigger on ANAG_ART sees each article's row on its own, as the row was always
    // written: one statement per article of the list, found again by its key.
    const std::optional<QString> why_row_by_row =
        trigger_reason(new_year, QStringLiteral("ANAG_ART"), QStringLiteral("UPDATE"));
    if (why_row_by_row)
        note_row_path(context, QStringLiteral("Giacenze degli articoli scritte"), *why_row_by_row);

    // The totals are written a slice of the register at a time, in the list's order, and
    // each slice's captions follow its statements: the operator sees the work advance.
    const QString bound = code_bound(new_year);
    const std::size_t total = list.size();
    const std::size_t slice = std::max(kMinSliceRows, (total + kSlices - 1) / kSlices);
    for (std::size_t start = 0; start < total; start += slice) {
        const std::size_t end = std::min(total, start + slice);
        // Articles whose code no other row shares: one statement for the slice's codes (the
        // list is in the server's order, so the slice is the range between its ends).
        std::optional<QString> first_code, last_code;
        for (std::size_t i = start; i < end; ++i) {
            if (list[i].null_code)
                continue;
            if (!first_code)
                first_code = list[i].code;
            last_code = list[i].code;
        }
        Requests requests(new_year, why_row_by_row ? kArticlesPerRequest : kSharedCodesPerRequest);
        for (std::size_t i = start; i < end && why_row_by_row; ++i) {
            if (list[i].null_code)
                continue;
            // No statement, and so no trigger, for an article whose key finds no row.
            requests.add(QStringLiteral("IF EXISTS (SELECT 1 FROM ANAG_ART WHERE CodArt = ?) "
                                        "UPDATE TOP (1) ANAG_ART SET ") +
                             set_all_deposits(QStringLiteral("?")) +
                             QStringLiteral(" WHERE CodArt = ?"),
                         std::vector<db::Value>(7, db::Value(article_key(list[i].code))));
        }
        if (first_code && !why_row_by_row) {
            const db::Value low(*first_code), high(*last_code);
            requests.add(unique_codes_batch(bound), {low, high, low, high, low, high}, false);
        }
        // A code that several rows share: only the first row the server finds is written,
        // one statement for each such code, sent with the slice's other statements.
        for (std::size_t i = start; i < end && !why_row_by_row; ++i) {
            if (list[i].null_code)
                continue;
            const QString key = collation_key(list[i].code);
            if (rows_with.value(key) < 2 || first_row_of.value(key) != static_cast<qsizetype>(i))
                continue;
            requests.add(QStringLiteral("UPDATE TOP (1) ANAG_ART SET ") +
                             set_all_deposits(QStringLiteral("?")) +
                             QStringLiteral(" WHERE CodArt = ?"),
                         std::vector<db::Value>(6, db::Value(article_key(list[i].code))));
        }
        requests.send();

        for (std::size_t i = start; i < end; ++i) {
            const Article& a = list[i];
            host.process_events();
            if (host.closed())
                return report.end(StepEnd::StopRun);
            host.progress({run::Work::Articles, static_cast<std::int64_t>(i + 1),
                           static_cast<std::int64_t>(total)});
            if (a.null_code)
                continue;
            const QString key = collation_key(article_key(a.code));
            if (!first_row_of.contains(key))
                continue;
            host.caption(QStringLiteral("Ripristino in corso articolo: ") + a.code +
                         QStringLiteral(" - ") + description_of.value(key));
        }
    }

    host.step_done(run::Step::RipristinoMagazzino, true);
    return report.end();
}

} // namespace yearopen
