#include "server/discovery.h"

#include <exception>

namespace server {

std::optional<CompanyYear> split_database_name(const QString& name, QChar separator) {
    const qsizetype first = name.indexOf(separator, 0, Qt::CaseSensitive);
    if (first < 0)
        return std::nullopt;
    const qsizetype second = name.indexOf(separator, first + 1, Qt::CaseSensitive);
    const qsizetype year_length = second < 0 ? -1 : second - first - 1;
    return CompanyYear{name.left(first), name.mid(first + 1, year_length)};
}

namespace {

// One walk over every row, adding the databases whose name holds `separator`.
int list_pass(NameRows& rows, run::Host& host, DatabaseLists& lists, QChar separator) {
    int listed = 0;
    for (rows.move_first(); !rows.eof(); rows.move_next()) {
        host.process_events();
        if (const auto database = split_database_name(rows.name(), separator)) {
            lists.add(*database);
            ++listed;
        }
    }
    return listed;
}

// The database list as the connection's record set holds it.
class RecordSetRows final : public NameRows {
public:
    explicit RecordSetRows(db::RecordSet& records) : m_records(records) {}
    void move_first() override { m_records.move_first(); }
    bool eof() const override { return m_records.eof(); }
    void move_next() override { m_records.move_next(); }
    QString name() const override {
        return db::text_or_empty(m_records.field(QStringLiteral("Name")));
    }

private:
    db::RecordSet& m_records;
};

} // namespace

void fill_database_lists(NameRows& rows, run::Host& host, DatabaseLists& lists) {
    rows.move_first();
    if (rows.eof())
        return;
    int listed = list_pass(rows, host, lists, QLatin1Char('#'));
    if (listed == 0)
        listed = list_pass(rows, host, lists, QLatin1Char('-'));
    // Selecting the first item of an empty list is the listing's last failure: nothing
    // is selected then.
    if (listed > 0)
        lists.select_first();
}

void list_databases(db::Connection& shared_connection, run::Host& host,
                    DatabaseLists& lists) noexcept {
    try {
        lists.clear();
        db::RecordSet records = shared_connection.query(kDatabaseListQuery);
        RecordSetRows rows(records);
        fill_database_lists(rows, host, lists);
    } catch (const std::exception&) {
        // The listing stops silently: Connetti reports what is missing when it selects the
        // closing year.
    }
}

} // namespace server
