#include "ops.h"

#include "host.h"
#include "messages.h"

namespace standin::server_ops {

const DatabaseFile* DatabaseEntry::data_file() const {
    for (const DatabaseFile& f : files)
        if (f.type == 'D')
            return &f;
    return nullptr;
}

const DatabaseFile* DatabaseEntry::log_file() const {
    for (const DatabaseFile& f : files)
        if (f.type == 'L')
            return &f;
    return nullptr;
}

std::int64_t ServerOps::execute(const ServerStatement& statement, const std::vector<Param>& params,
                                const SessionState& session, ResultSink& sink) {
    std::int64_t count = -1;
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, BackupDatabase>)
                backup(s, params, session, sink);
            else if constexpr (std::is_same_v<T, RestoreFileListOnly>)
                count = file_list_only(s, params, sink);
            else if constexpr (std::is_same_v<T, RestoreHeaderOnly>)
                count = header_only(s, params, sink);
            else if constexpr (std::is_same_v<T, RestoreDatabase>)
                restore(s, params, session, sink);
            else if constexpr (std::is_same_v<T, AlterUserAccess>)
                user_access(s, params, session, sink);
            else if constexpr (std::is_same_v<T, AlterModifyName>)
                modify_name(s, params, session, sink);
            else
                add_dump_device(s, params, session);
        },
        statement);
    return count;
}

bool ServerOps::run(const ServerStatement& statement, const std::vector<Param>& params,
                    const SessionState& session, ResultSink& sink) {
    try {
        sink.done(execute(statement, params, session, sink), false);
        return true;
    } catch (const OpError& e) {
        for (const Message& m : e.messages())
            sink.message(m);
        sink.done(-1, true);
        return false;
    }
}

} // namespace standin::server_ops
