// sp_addumpdevice, in a batch (also behind IF NOT EXISTS over sys.backup_devices) or by RPC,
// and sp_dropdevice.
#include "catalogue/paths.h"
#include "base/text_rules.h"
#include "base/tokenizer.h"
#include "ops.h"
#include "ops_util.h"

namespace standin::server_ops {
namespace {

constexpr std::string_view kProcedure = "sp_addumpdevice";
constexpr std::size_t kSysnameLength = 128;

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
                                const SessionState& session) {
    if (s.unless_exists) {
        const std::string wanted = resolve(s.unless_exists->value, params);
        for (const BackupDevice& d : m_host.backup_devices()) {
            const std::string& have = s.unless_exists->column == "name" ? d.name : d.physical_name;
            if (same_name(have, wanted)) {
                // registered already: the EXEC does not run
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
    // @logicalname is a sysname: a longer value is cut to its first 128 characters, as any
    // procedure parameter is, so two long names alike in those clash (15026).
    BackupDevice device{utf8_prefix(resolve(*s.logicalname, params), kSysnameLength),
                        resolve(*s.physicalname, params)};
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
}

void ServerOps::add_dump_device(const std::vector<Param>& params, const SessionState& session) {
    static constexpr std::string_view kOrder[] = {"@devtype", "@logicalname", "@physicalname",
                                                  "@cntrltype", "@devstatus"};
    AddDumpDevice s;
    std::vector<Param> named;
    for (std::size_t i = 0; i < params.size(); ++i) {
        Param p = params[i];
        if (p.name.empty()) {
            if (i >= std::size(kOrder))
                throw OpError({too_many_arguments(kProcedure)});
            p.name = std::string(kOrder[i]);
        }
        const Arg ref{p.name, true};
        if (iequals(p.name, "@devtype"))
            s.devtype = ref;
        else if (iequals(p.name, "@logicalname"))
            s.logicalname = ref;
        else if (iequals(p.name, "@physicalname"))
            s.physicalname = ref;
        else if (!iequals(p.name, "@cntrltype") && !iequals(p.name, "@devstatus"))
            throw OpError({unknown_parameter(p.name, kProcedure)});
        named.push_back(std::move(p));
    }
    add_dump_device(s, named, session);
}

void ServerOps::drop_dump_device(const std::vector<Param>& params, const SessionState& session) {
    static constexpr std::string_view kDrop = "sp_dropdevice";
    static constexpr std::string_view kOrder[] = {"@logicalname", "@delfile"};
    std::optional<std::string> values[2];
    for (std::size_t i = 0; i < params.size(); ++i) {
        std::size_t slot = i;
        if (!params[i].name.empty()) {
            slot = iequals(params[i].name, kOrder[0])   ? 0
                   : iequals(params[i].name, kOrder[1]) ? 1
                                                        : 2;
            if (slot == 2)
                throw OpError({unknown_parameter(params[i].name, kDrop)});
        } else if (i >= std::size(kOrder)) {
            throw OpError({too_many_arguments(kDrop)});
        }
        Param named = params[i];
        named.name = std::string(kOrder[slot]);
        values[slot] = resolve(Arg{named.name, true}, {named});
    }
    if (!values[0])
        throw OpError({missing_procedure_parameter(kDrop, "@logicalname")});
    if (session.in_transaction) {
        Message m = within_transaction();
        m.text = "The procedure 'sp_dropdevice' cannot be executed within a transaction.";
        m.procedure = std::string(kDrop);
        throw OpError({m});
    }
    std::lock_guard lock(m_serial);
    std::optional<BackupDevice> found;
    for (const BackupDevice& d : m_host.backup_devices())
        if (same_name(d.name, *values[0]))
            found = d;
    if (!found) {
        Message m;
        m.number = 15012;
        m.severity = 16;
        m.state = 1;
        m.text = "The device '" + *values[0] +
                 "' does not exist. Use sys.backup_devices to show available devices.";
        m.procedure = std::string(kDrop);
        throw OpError({m});
    }
    m_host.drop_backup_device(found->name);
    // With 'delfile' the device's file goes too.
    if (values[1] && iequals(*values[1], "delfile"))
        if (std::optional<std::filesystem::path> local =
                map_server_path(m_host.data_dir(), found->physical_name)) {
            std::error_code ec;
            std::filesystem::remove(*local, ec);
        }
}

bool ServerOps::call_addumpdevice(const std::vector<Param>& params, const SessionState& session,
                                  ResultSink& sink) {
    try {
        add_dump_device(params, session);
        sink.return_status(0);
        sink.done(-1, false);
        return true;
    } catch (const OpError& e) {
        for (const Message& m : e.messages())
            sink.message(m);
        sink.return_status(1);
        sink.done(-1, true);
        return false;
    }
}

} // namespace standin::server_ops
