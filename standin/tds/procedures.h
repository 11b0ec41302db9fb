// The RPCs a client sends: the system procedures that SQL Server knows by number
// (sp_executesql, sp_prepare, sp_execute, sp_prepexec, sp_unprepare) and, by name,
// every other procedure, which the engine runs.
#pragma once

#include "requests.h"
#include "sink.h"

#include <map>

namespace standin::tds {

struct PreparedStatement {
    std::string sql;
    std::vector<std::string> param_names; // from the declaration, in order
};

// The prepared statements of one connection; handles count up from 1, as SQL Server's do.
struct PreparedStatements {
    std::map<std::int32_t, PreparedStatement> by_handle;
    std::int32_t next_handle = 1;
};

// The parameter names that a declaration such as "@P1 int,@P2 varchar(10) OUTPUT" lists.
std::vector<std::string> declared_names(std::string_view declaration);

// Runs one call of an RPC request, ending it with DONEPROC.
// Answers the number of parameter rows it received (0 or 1).
std::uint64_t run_procedure(const RpcCall& call, Session& session, TokenSink& sink,
                            PreparedStatements& prepared);

} // namespace standin::tds
