#include "db/db.h"

namespace db {

Transaction::Transaction(Connection& connection) : m_connection(connection) {
    m_connection.begin();
}

Transaction::~Transaction() {
    if (!m_open || !m_connection.in_transaction())
        return;
    try {
        m_connection.rollback();
    } catch (...) {
    }
}

void Transaction::commit() {
    m_open = false;
    m_connection.commit();
}

void Transaction::rollback() {
    m_open = false;
    m_connection.rollback();
}

} // namespace db
