// sp_addumpdevice, in a batch (also behind IF NOT EXISTS over sys.backup_devices) or by RPC.
#include "lexer.h"
#include "ops.h"
#include "ops_util.h"

namespace standin::server_ops {
namespace {

constexpr std::string_view kProcedure = "sp_addumpdevice";

Message within_transaction() {
    Message m;
    m.number = 15002;
    m.severity = 16;
    m.state = 1;
    m.text = "The procedure 'sp_addumpdevice' cannot be executed within a transaction.";
    return m;
}

Message procedure_message(Message m) {
    m.procedure = std::string(kProcedure);
    return m;
}

} // namespace

void ServerOps::add_dump_device(const AddDumpDevice& s, const std::vector<Param>& params,
                                const SessionState& session, ResultSink& sink) {
    if (s.unless_exists) {
        const std::string wanted = resolve(s.unless_exists->value, params);
        for (const BackupDevice& d : m_host.backup_devices()) {
            const std::string& have = s.unless_exists->column == "name" ? d.name : d.physical_name;
            if (same_name(have, wanted)) {
                sink.done(-1, false); // registered already: the EXEC does not run
                return;
            }
        }
    }
    if (!s.devtype)
        throw OpError({missing_procedure_parameter(kProcedure, "@devtype")});
    if (!s.logicalname)
        throw OpError({missing_procedure_parameter(kProcedure, "@logicalname")});
    if (!s.physicalname)
        throw OpError({missing_procedure_parameter(kProcedure, "@physicalname")});
    const std::string type = resolve(*s.devtype, params);
    BackupDevice device{resolve(*s.logicalname, params), resolve(*s.physicalname, params)};
    if (session.in_transaction)
        throw OpError({procedure_message(within_transaction())});
    if (iequals(type, "tape") || iequals(type, "virtual_device"))
        throw OpError({not_supported("A " + type + " backup device")});
    if (!iequals(type, "disk"))
        throw OpError({procedure_message(unknown_device_type(type))});

    std::lock_guard lock(m_serial);
    for (const BackupDevice& d : m_host.backup_devices())
        if (same_name(d.name, device.name))
            throw OpError({procedure_message(logical_device_exists(device.name))});
    m_host.add_backup_device(device);
    sink.done(-1, false);
}

bool ServerOps::call_addumpdevice(const std::vector<Param>& params, const SessionState& session,
                                  ResultSink& sink) {
    static constexpr std::string_view kOrder[] = {"@devtype", "@logicalname", "@physicalname",
                                                  "@cntrltype", "@devstatus"};
    AddDumpDevice s;
    std::vector<Param> named;
    for (std::size_t i = 0; i < params.size(); ++i) {
        std::string name = params[i].name;
        if (name.empty()) {
            if (i >= std::size(kOrder)) {
                sink.message(too_many_arguments(kProcedure));
                sink.return_status(1);
                sink.done(-1, true);
                return false;
            }
            name = std::string(kOrder[i]);
        }
        Param p = params[i];
        p.name = name;
        named.push_back(p);
        const Arg ref{name, true};
        if (iequals(name, "@devtype"))
            s.devtype = ref;
        else if (iequals(name, "@logicalname"))
            s.logicalname = ref;
        else if (iequals(name, "@physicalname"))
            s.physicalname = ref;
    }
    const bool ok = run(ServerStatement{std::move(s)}, named, session, sink);
    sink.return_status(ok ? 0 : 1);
    return ok;
}

} // namespace standin::server_ops
