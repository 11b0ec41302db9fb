#include "procedures.h"

#include <algorithm>
#include <cctype>

namespace standin::tds {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The procedure's number for a call by name of one of the numbered system procedures
// ("sp_executesql", "sys.sp_executesql", "master..sp_executesql", "[sp_executesql]").
std::uint16_t number_of(std::string_view name) {
    const auto dot = name.find_last_of('.');
    std::string last = lower(dot == std::string_view::npos ? name : name.substr(dot + 1));
    if (last.size() >= 2 && last.front() == '[' && last.back() == ']')
        last = last.substr(1, last.size() - 2);
    if (last == "sp_executesql")
        return proc_id::ExecuteSql;
    if (last == "sp_prepare")
        return proc_id::Prepare;
    if (last == "sp_execute")
        return proc_id::Execute;
    if (last == "sp_prepexec")
        return proc_id::PrepExec;
    if (last == "sp_unprepare")
        return proc_id::Unprepare;
    return 0;
}

std::string text_of(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v))
        return *s;
    return {};
}

std::optional<std::int32_t> int_of(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return static_cast<std::int32_t>(*i);
    return std::nullopt;
}

// The value parameters of a call from `first` on, named from the declaration where the
// client left them unnamed.
std::vector<Param> values_from(const RpcCall& call, std::size_t first,
                               const std::vector<std::string>& names) {
    std::vector<Param> out;
    for (std::size_t i = first; i < call.params.size(); ++i) {
        Param p = call.params[i].param;
        const std::size_t k = i - first;
        if (p.name.empty() && k < names.size())
            p.name = names[k];
        out.push_back(std::move(p));
    }
    return out;
}

// RETURNVALUE ordinals count every parameter of the call; those the client left unnamed
// take their names from the declaration.
void name_positions(TokenSink& sink, const RpcCall& call, std::size_t first,
                    const std::vector<std::string>& declared) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < call.params.size(); ++i) {
        const std::string& given = call.params[i].param.name;
        const std::size_t k = i - first;
        names.push_back(!given.empty() || i < first || k >= declared.size() ? given : declared[k]);
    }
    sink.set_parameter_names(std::move(names));
}

void fail(TokenSink& sink, std::int32_t number, const std::string& text) {
    sink.message(Message{number, 1, 16, text, "", 1});
}

// Runs an engine call, turning an engine fault into an error the client can read.
template <class F> void guarded(TokenSink& sink, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        fail(sink, 50000, e.what());
        sink.done(-1, true);
    }
}

void handle_value(TokenSink& sink, const RpcCall& call, std::int32_t handle) {
    if (call.params.empty() || !call.params[0].param.output)
        return;
    Param out = call.params[0].param;
    out.type = TypeInfo{SqlType::Int};
    out.value = std::int64_t{handle};
    sink.return_value(out);
}

} // namespace

std::vector<std::string> declared_names(std::string_view declaration) {
    std::vector<std::string> names;
    int depth = 0;
    bool at_start = true;
    for (std::size_t i = 0; i < declaration.size(); ++i) {
        const char c = declaration[i];
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        else if (c == ',' && depth == 0)
            at_start = true;
        else if (c == '@' && at_start) {
            std::size_t j = i + 1;
            while (j < declaration.size() &&
                   (std::isalnum(static_cast<unsigned char>(declaration[j])) ||
                    declaration[j] == '_' || declaration[j] == '@' || declaration[j] == '#' ||
                    declaration[j] == '$' || static_cast<unsigned char>(declaration[j]) >= 0x80))
                ++j;
            names.emplace_back(declaration.substr(i, j - i));
            at_start = false;
            i = j - 1;
        }
    }
    return names;
}

std::uint64_t run_procedure(const RpcCall& call, Session& session, TokenSink& sink,
                            PreparedStatements& prepared) {
    std::vector<std::string> names;
    for (const auto& p : call.params)
        names.push_back(p.param.name);
    sink.set_in_procedure(true);
    sink.set_parameter_names(names);

    const std::uint16_t id = call.id != 0 ? call.id : number_of(call.name);
    const auto& ps = call.params;
    std::uint64_t rows = 0;
    switch (id) {
    case proc_id::ExecuteSql: {
        if (ps.empty()) {
            fail(sink, 201,
                 "Procedure or function 'sp_executesql' expects parameter '@statement', "
                 "which was not supplied.");
            break;
        }
        const auto decl =
            ps.size() > 1 ? declared_names(text_of(ps[1].param.value)) : std::vector<std::string>{};
        const auto values = values_from(call, 2, decl);
        name_positions(sink, call, 2, decl);
        rows = values.empty() ? 0 : 1;
        guarded(sink, [&] { session.execute(text_of(ps[0].param.value), values, sink); });
        break;
    }
    case proc_id::Prepare:
    case proc_id::PrepExec: {
        if (ps.size() < 3) {
            fail(sink, 201,
                 "Procedure or function expects parameter '@stmt', which was not "
                 "supplied.");
            break;
        }
        const std::int32_t handle = prepared.next_handle++;
        PreparedStatement& st = prepared.by_handle[handle];
        st.sql = text_of(ps[2].param.value);
        st.param_names = declared_names(text_of(ps[1].param.value));
        if (id == proc_id::PrepExec) {
            const auto values = values_from(call, 3, st.param_names);
            name_positions(sink, call, 3, st.param_names);
            rows = values.empty() ? 0 : 1;
            guarded(sink, [&] { session.execute(st.sql, values, sink); });
        }
        if (!sink.error_seen())
            sink.return_status(0);
        handle_value(sink, call, handle);
        sink.end_procedure();
        return rows;
    }
    case proc_id::Execute: {
        const auto handle = ps.empty() ? std::nullopt : int_of(ps[0].param.value);
        const auto it = handle ? prepared.by_handle.find(*handle) : prepared.by_handle.end();
        if (it == prepared.by_handle.end()) {
            fail(sink, 8179,
                 "Could not find prepared statement with handle " +
                     (handle ? std::to_string(*handle) : std::string("NULL")) + ".");
            break;
        }
        const auto values = values_from(call, 1, it->second.param_names);
        name_positions(sink, call, 1, it->second.param_names);
        rows = values.empty() ? 0 : 1;
        guarded(sink, [&] { session.execute(it->second.sql, values, sink); });
        break;
    }
    case proc_id::Unprepare: {
        const auto handle = ps.empty() ? std::nullopt : int_of(ps[0].param.value);
        if (!handle || prepared.by_handle.erase(*handle) == 0) {
            fail(sink, 8179,
                 "Could not find prepared statement with handle " +
                     (handle ? std::to_string(*handle) : std::string("NULL")) + ".");
        }
        break;
    }
    default: {
        if (call.name.empty()) {
            fail(sink, 2812, "Could not find stored procedure '" + std::to_string(call.id) + "'.");
            break;
        }
        std::vector<Param> params;
        for (const auto& p : ps)
            params.push_back(p.param);
        rows = params.empty() ? 0 : 1;
        guarded(sink, [&] { session.call(call.name, params, sink); });
        break;
    }
    }
    if (!sink.error_seen() && !sink.return_status_sent())
        sink.return_status(0);
    sink.end_procedure();
    return rows;
}

} // namespace standin::tds
