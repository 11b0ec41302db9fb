// EXEC in a batch and procedures called by RPC.
#include "engine_impl.h"
#include "base/errors.h"
#include "session.h"

namespace standin {
namespace {

// The parameter names of an sp_executesql declaration ("@a int, @b nvarchar(10)"), in order.
std::vector<std::string> declared_names(const std::string& declaration) {
    std::vector<std::string> names;
    std::vector<Token> t;
    try {
        t = tokenize(declaration);
    } catch (const LexError&) {
        return names;
    }
    int depth = 0;
    bool at_start = true;
    for (const Token& k : t) {
        if (k.is_symbol("("))
            ++depth;
        else if (k.is_symbol(")"))
            --depth;
        else if (depth == 0 && k.is_symbol(","))
            at_start = true;
        else if (at_start && k.kind == Tok::Variable) {
            names.push_back(k.text);
            at_start = false;
        }
    }
    return names;
}

} // namespace

void SessionImpl::exec_procedure(std::size_t b, std::size_t e, ResultSink& sink) {
    const std::vector<Token>& t = *tokens_;
    std::size_t k = b + 1;
    if (t[k].is_symbol("(")) {
        // EXEC ('...'): a batch of its own, with this batch's variables out of sight.
        Value text = eval_scalar("SELECT " + translate_expression(t, k + 1, e - 1, *this));
        const std::string* sql = std::get_if<std::string>(&text);
        if (!sql)
            throw err::syntax_near("(");
        std::map<std::string, Variable> saved = std::move(vars_);
        const std::vector<Token>* saved_tokens = tokens_;
        std::string copy = *sql;
        execute(copy, {}, sink);
        tokens_ = saved_tokens;
        vars_ = std::move(saved);
        return;
    }
    std::string status_variable; // EXEC @status = proc
    if (t[k].kind == Tok::Variable && t[k + 1].is_symbol("=")) {
        status_variable = to_lower_ascii(t[k].text);
        if (!vars_.count(status_variable))
            throw err::must_declare(t[k].text);
        k += 2;
    }
    if (!t[k].is_name())
        throw err::syntax_near(t[k].text);
    std::string name = t[k].text;
    std::vector<std::string> parts{t[k].text};
    ++k;
    while (k < e && t[k].is_symbol(".")) {
        name += ".";
        if (t[k + 1].is_name()) {
            name += t[k + 1].text;
            parts.push_back(t[k + 1].text);
            k += 2;
        } else {
            parts.emplace_back();
            k += 1;
        }
    }
    std::vector<Param> args;
    while (k < e) {
        Param p;
        if (t[k].kind == Tok::Variable && t[k + 1].is_symbol("=")) {
            p.name = t[k].text;
            k += 2;
        }
        const Token& v = t[k];
        if (v.kind == Tok::String || v.kind == Tok::NString || v.kind == Tok::Word ||
            v.kind == Tok::Quoted) {
            if (v.is("NULL"))
                p.value = Null{};
            else if (v.is("DEFAULT")) {
                k += 1;
                if (k < e && t[k].is_symbol(","))
                    ++k;
                continue;
            } else
                p.value = v.text;
            p.type.type = v.kind == Tok::String ? SqlType::VarChar : SqlType::NVarChar;
            p.type.length = static_cast<int>(v.text.size());
            ++k;
        } else if (v.kind == Tok::Number || v.is_symbol("-")) {
            bool neg = v.is_symbol("-");
            const Token& n = neg ? t[k + 1] : v;
            if (n.text.find_first_of(".eE") != std::string::npos)
                p.value = (neg ? -1 : 1) * std::stod(n.text), p.type.type = SqlType::Float;
            else
                p.value = static_cast<std::int64_t>((neg ? -1 : 1) * std::stoll(n.text)),
                p.type.type = SqlType::Int;
            k += neg ? 2 : 1;
        } else if (v.kind == Tok::Variable) {
            auto it = vars_.find(to_lower_ascii(v.text));
            if (it != vars_.end()) {
                p.value = it->second.value;
                p.type = it->second.type;
            } else if (std::optional<TypeInfo> ty = variable_type(v.text)) {
                p.type = *ty;
                for (const Param& q : *params_)
                    if (iequals(q.name, v.text))
                        p.value = q.value;
            } else {
                throw err::must_declare(v.text);
            }
            ++k;
        } else {
            throw err::syntax_near(v.text);
        }
        if (k < e && (t[k].is("OUTPUT") || t[k].is("OUT"))) {
            p.output = true;
            ++k;
        }
        args.push_back(std::move(p));
        if (k < e && !t[k].is_symbol(","))
            throw err::syntax_near(t[k].text);
        ++k;
    }
    std::string base = procedure_base_name(name);
    if (iequals(base, "sp_executesql")) {
        call(base, args, sink);
        sink.done(-1, false);
        return;
    }
    const ProcedureHandler* h = engine_.extensions().procedure(base);
    if (!h)
        throw err::unknown_procedure(name);
    // A system procedure named with a database ([db].sys.sp_x) works on that database.
    std::string database = db_.name;
    if (parts.size() == 3 && !parts[0].empty()) {
        std::optional<DatabaseInfo> other = engine_.catalog().find(parts[0]);
        if (!other)
            throw err::unknown_database(parts[0]);
        database = other->name;
    }
    procedure_database_ = database;
    std::int32_t status = 0;
    try {
        status = (*h)(*this, args, sink);
    } catch (...) {
        procedure_database_.clear();
        throw;
    }
    procedure_database_.clear();
    if (!status_variable.empty())
        vars_[status_variable].value = static_cast<std::int64_t>(status);
    sink.return_status(status);
    sink.done(-1, false);
}

void SessionImpl::call(std::string_view procedure, const std::vector<Param>& params,
                       ResultSink& client) {
    LanguageSink sink(client, ctx_.language);
    std::string base = procedure_base_name(procedure);
    try {
        if (iequals(base, "sp_executesql")) {
            if (params.empty())
                throw make_error(
                    201, 16, 4,
                    "Procedure or function 'sp_executesql' expects parameter '@statement', "
                    "which was not supplied.",
                    Abort::Statement);
            const std::string* sql = std::get_if<std::string>(&params[0].value);
            if (!sql)
                throw make_error(214, 16, 2,
                                 "Procedure expects parameter '@statement' of type "
                                 "'ntext/nchar/nvarchar'.",
                                 Abort::Statement);
            // Values given without a name take the names of the declaration in order.
            std::vector<std::string> declared;
            if (params.size() > 1)
                if (const std::string* d = std::get_if<std::string>(&params[1].value))
                    declared = declared_names(*d);
            std::vector<Param> rest;
            for (std::size_t k = 2; k < params.size(); ++k) {
                rest.push_back(params[k]);
                if (rest.back().name.empty() && k - 2 < declared.size())
                    rest.back().name = declared[k - 2];
            }
            std::string copy = *sql;
            std::map<std::string, Variable> saved = std::move(vars_);
            const std::vector<Token>* saved_tokens = tokens_;
            const std::vector<Param>* saved_params = params_;
            execute(copy, rest, sink);
            tokens_ = saved_tokens;
            params_ = saved_params;
            vars_ = std::move(saved);
            sink.return_status(0);
            return;
        }
        const ProcedureHandler* h = engine_.extensions().procedure(base);
        if (!h)
            throw err::unknown_procedure(std::string(procedure));
        std::int32_t status = (*h)(*this, params, sink);
        sink.return_status(status);
    } catch (const SqlError& e) {
        report(e, 1, sink);
    }
}

} // namespace standin
