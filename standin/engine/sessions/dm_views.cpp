// The dynamic management views of the instance's connections.
#include "engine_impl.h"
#include "session.h"

namespace standin {
namespace {

Value text_or_null(const std::string& s) {
    return s.empty() ? Value(Null{}) : Value(s);
}

// sys.dm_exec_connections: one row per connection that has a session. encrypt_option is
// "TRUE" only when the whole connection is encrypted, not for a login alone.
CatalogView connections_view() {
    CatalogView v;
    v.columns = {result_column("session_id", SqlType::Int),
                 result_column("most_recent_session_id", SqlType::Int),
                 result_column("connect_time", SqlType::DateTime, 0, false),
                 result_column("net_transport", SqlType::NVarChar, 40, false),
                 result_column("protocol_type", SqlType::NVarChar, 40),
                 result_column("protocol_version", SqlType::Int),
                 result_column("endpoint_id", SqlType::Int),
                 result_column("encrypt_option", SqlType::NVarChar, 40, false),
                 result_column("auth_scheme", SqlType::NVarChar, 40, false),
                 result_column("node_affinity", SqlType::SmallInt, 0, false),
                 result_column("num_reads", SqlType::Int),
                 result_column("num_writes", SqlType::Int),
                 result_column("last_read", SqlType::DateTime),
                 result_column("last_write", SqlType::DateTime),
                 result_column("net_packet_size", SqlType::Int),
                 result_column("client_net_address", SqlType::VarChar, 48),
                 result_column("client_tcp_port", SqlType::Int),
                 result_column("local_net_address", SqlType::VarChar, 48),
                 result_column("local_tcp_port", SqlType::Int),
                 result_column("connection_id", SqlType::UniqueIdentifier, 0, false),
                 result_column("parent_connection_id", SqlType::UniqueIdentifier),
                 result_column("most_recent_sql_handle", SqlType::VarBinary, 64)};
    v.rows = [](SessionImpl& s, const DatabaseInfo&) {
        std::vector<std::vector<Value>> rows;
        for (const SessionUse& use : s.engine().sessions()) {
            if (!use.peer)
                continue;
            const ConnectionInfo c = use.peer->connection_info();
            const std::int64_t spid = use.spid;
            rows.push_back({spid,
                            spid,
                            c.connect_time,
                            c.net_transport,
                            c.protocol_type,
                            c.protocol_version,
                            std::int64_t{4}, // the TSQL default TCP endpoint
                            std::string(c.encrypted ? "TRUE" : "FALSE"),
                            c.auth_scheme,
                            std::int64_t{0},
                            c.reads,
                            c.writes,
                            text_or_null(c.last_read),
                            text_or_null(c.last_write),
                            std::int64_t{c.packet_size},
                            text_or_null(c.client_address),
                            std::int64_t{c.client_port},
                            text_or_null(c.local_address),
                            std::int64_t{c.local_port},
                            c.connection_id,
                            Null{},
                            Null{}});
        }
        return rows;
    };
    return v;
}

} // namespace

void register_dm_views(Extensions& ext) {
    ext.add_view("sys.dm_exec_connections", connections_view());
}

} // namespace standin
