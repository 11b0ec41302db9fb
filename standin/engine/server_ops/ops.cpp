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

bool ServerOps::run(const ServerStatement& statement, const std::vector<Param>& params,
                    const SessionState& session, ResultSink& sink) {
    try {
        std::visit(
            [&](const auto& s) {
                using T = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<T, BackupDatabase>)
                    backup(s, params, session, sink);
                else if constexpr (std::is_same_v<T, RestoreFileListOnly>)
                    file_list_only(s, params, sink);
                else if constexpr (std::is_same_v<T, RestoreDatabase>)
                    restore(s, params, session, sink);
                else if constexpr (std::is_same_v<T, AlterUserAccess>)
                    user_access(s, params, session, sink);
                else
                    add_dump_device(s, params, session, sink);
            },
            statement);
        return true;
    } catch (const OpError& e) {
        for (const Message& m : e.messages())
            sink.message(m);
        sink.done(-1, true);
        return false;
    }
}

} // namespace standin::server_ops
