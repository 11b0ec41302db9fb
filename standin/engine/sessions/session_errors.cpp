// SQLite's failures as SQL Server's errors.
#include "base/errors.h"
#include "session.h"

#include <cstdlib>

namespace standin {
namespace {

std::string after(const std::string& msg, std::string_view prefix) {
    std::size_t at = msg.find(prefix);
    return at == std::string::npos ? std::string() : msg.substr(at + prefix.size());
}

std::string last_part(std::string s) {
    std::size_t dot = s.rfind('.');
    return dot == std::string::npos ? s : s.substr(dot + 1);
}

} // namespace

SqlError SessionImpl::sqlite_error(int rc, const std::string& msg, const Translated* tr,
                                   bool update) {
    if (ctx_.pending) {
        SqlError e = std::move(*ctx_.pending);
        ctx_.pending.reset();
        return e;
    }
    std::string object_prefix = db_.name + ".dbo.";
    switch (rc) {
    case SQLITE_CONSTRAINT_TRIGGER: // the row trigger's NOT NULL, raised before the keys
        if (msg.find("NOT NULL constraint failed: ") == std::string::npos)
            break;
        [[fallthrough]];
    case SQLITE_CONSTRAINT_NOTNULL: {
        std::string what = after(msg, "NOT NULL constraint failed: ");
        std::size_t dot = what.find('.');
        return err::null_into_not_null(what.substr(dot + 1), object_prefix + what.substr(0, dot),
                                       update);
    }
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY: {
        std::string what = after(msg, "constraint failed: ");
        std::size_t dot = what.find('.');
        std::string table = what.substr(0, dot);
        return err::duplicate_key(rc == SQLITE_CONSTRAINT_PRIMARYKEY, "PK_" + table, "dbo." + table,
                                  "(?)");
    }
    case SQLITE_CONSTRAINT_CHECK:
        if (msg.find("standin$len") != std::string::npos)
            return err::truncation();
        return make_error(547, 16, 0, "The INSERT statement conflicted with the CHECK constraint.",
                          Abort::Statement);
    case SQLITE_BUSY_SNAPSHOT:
        return err::deadlock(ctx_.spid);
    case SQLITE_INTERRUPT:
        return make_error(0, 0, 0, "", Abort::Batch);
    default:
        break;
    }
    if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED)
        return err::lock_timeout();
    if (std::string n = after(msg, "no such table: "); !n.empty()) {
        if (tr)
            for (const TableRef& r : tr->tables)
                if (iequals(r.info.name, last_part(n)))
                    return err::invalid_object(r.display);
        return err::invalid_object(last_part(n));
    }
    if (std::string n = after(msg, "no such column: "); !n.empty())
        return err::invalid_column(last_part(n));
    if (std::string n = after(msg, "ambiguous column name: "); !n.empty())
        return make_error(209, 16, 1, "Ambiguous column name '" + last_part(n) + "'.",
                          Abort::Batch);
    if (std::string n = after(msg, "no such function: "); !n.empty())
        return make_error(195, 15, 10, "'" + n + "' is not a recognized built-in function name.",
                          Abort::Batch);
    if (msg.find("incomplete input") != std::string::npos)
        return err::syntax_near_end();
    if (std::string n = after(msg, "near \""); !n.empty())
        return err::syntax_near(n.substr(0, n.find('"')));
    if (msg.find("columns but") != std::string::npos &&
        msg.find("values were supplied") != std::string::npos)
        return err::insert_count_mismatch();
    if (std::size_t at = msg.find(" values for "); at != std::string::npos) {
        long values = std::atol(msg.c_str());
        long columns = std::atol(msg.c_str() + at + 12);
        return values > columns ? err::more_values_than_columns() : err::more_columns_than_values();
    }
    if (std::string n = after(msg, "table ");
        !n.empty() && msg.find("already exists") != std::string::npos)
        return err::object_exists(n.substr(0, n.find(' ')));
    if (std::string n = after(msg, "index ");
        !n.empty() && msg.find("already exists") != std::string::npos)
        return make_error(1913, 16, 1,
                          "The operation failed because an index or statistics with name '" +
                              n.substr(0, n.find(' ')) + "' already exists.",
                          Abort::Statement);
    if (msg.find("cannot start a transaction within a transaction") != std::string::npos)
        return err::internal(msg);
    return err::internal(msg);
}

} // namespace standin
