#include "db/recordset_impl.h"

namespace db {

namespace detail {

std::int64_t finish_results(SQLHSTMT stmt, std::vector<Diagnostic>* messages) {
    std::int64_t affected = -1;
    for (;;) {
        const SQLRETURN rc = SQLMoreResults(stmt);
        if (rc == SQL_NO_DATA)
            break;
        check(rc, SQL_HANDLE_STMT, stmt, messages);
        SQLLEN count = -1;
        if (SQL_SUCCEEDED(SQLRowCount(stmt, &count)) && count >= 0)
            affected = (affected < 0 ? 0 : affected) + count;
    }
    return affected;
}

} // namespace detail

namespace {

[[noreturn]] void no_current_record() {
    detail::fail(QStringLiteral("24000"),
                 QStringLiteral("Either BOF or EOF is True, or the current record has been "
                                "deleted. Requested operation requires a current record."));
}

[[noreturn]] void no_such_field() {
    detail::fail(QStringLiteral("07009"),
                 QStringLiteral("Item cannot be found in the collection corresponding to the "
                                "requested name or ordinal."));
}

} // namespace

void RecordSet::Impl::fetch() {
    if (at_end)
        return;
    if (!live || live->ended()) {
        at_end = true;
        detail::fail(QStringLiteral("24000"),
                     QStringLiteral("Operation is not allowed when the object is closed."));
    }
    const SQLHSTMT stmt = live->stmt.get();
    const SQLRETURN rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA) {
        at_end = true;
        current.clear();
        // Errors of later statements of the batch still reach the caller; then the
        // statement is let go, so that the connection is free for the next one.
        struct Release {
            detail::LiveStatement& l;
            ~Release() { l.end(); }
        } release{*live};
        detail::finish_results(stmt, live->messages);
        return;
    }
    try {
        detail::check(rc, SQL_HANDLE_STMT, stmt, live->messages);
        current.clear();
        current.reserve(columns.size());
        for (int i = 0; i < static_cast<int>(columns.size()); ++i)
            current.push_back(detail::read_value(stmt, i, columns[static_cast<std::size_t>(i)]));
        ++fetched;
    } catch (...) {
        at_end = true;
        current.clear();
        live->end();
        throw;
    }
}

const std::vector<Value>& RecordSet::Impl::row() const {
    if (streaming) {
        if (at_end)
            no_current_record();
        return current;
    }
    if (position >= rows.size())
        no_current_record();
    return rows[position];
}

RecordSet::RecordSet(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
RecordSet::RecordSet(RecordSet&&) noexcept = default;
RecordSet& RecordSet::operator=(RecordSet&&) noexcept = default;
RecordSet::~RecordSet() = default;

std::int64_t RecordSet::row_count() const {
    if (!m_impl)
        return 0;
    return m_impl->streaming ? m_impl->fetched : static_cast<std::int64_t>(m_impl->rows.size());
}

bool RecordSet::eof() const {
    if (!m_impl)
        return true;
    return m_impl->streaming ? m_impl->at_end : m_impl->position >= m_impl->rows.size();
}

void RecordSet::move_first() {
    if (!m_impl)
        return;
    if (!m_impl->streaming) {
        m_impl->position = 0;
        return;
    }
    // A forward-only set is at its first row only until it has moved.
    if (m_impl->fetched > 1 || (m_impl->fetched == 1 && m_impl->at_end))
        detail::fail(QStringLiteral("HY106"),
                     QStringLiteral("Rowset does not support fetching backward."));
}

void RecordSet::move_next() {
    if (!m_impl || eof())
        no_current_record();
    if (m_impl->streaming)
        m_impl->fetch();
    else
        ++m_impl->position;
}

const Value& RecordSet::field(const QString& name) const {
    if (!m_impl)
        no_such_field();
    const int i = m_impl->index.find(name);
    if (i < 0)
        no_such_field();
    return m_impl->row()[static_cast<std::size_t>(i)];
}

const Value& RecordSet::field(int index) const {
    if (!m_impl || index < 0 || index >= field_count())
        no_such_field();
    return m_impl->row()[static_cast<std::size_t>(index)];
}

int RecordSet::field_count() const {
    return m_impl ? static_cast<int>(m_impl->columns.size()) : 0;
}

QString RecordSet::field_name(int index) const {
    if (!m_impl || index < 0 || index >= field_count())
        no_such_field();
    return m_impl->columns[static_cast<std::size_t>(index)].name;
}

} // namespace db
