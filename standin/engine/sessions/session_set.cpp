// SET, DECLARE and the session's variables.
#include "catalogue/collations.h"
#include "engine_impl.h"
#include "base/errors.h"
#include "session.h"
#include "translation/translator.h"
#include "base/types.h"

namespace standin {

void SessionImpl::set_option(std::size_t b, std::size_t e, ResultSink& sink) {
    const std::vector<Token>& t = *tokens_;
    const Token& opt = t[b + 1];
    auto on_off = [&](std::size_t k) {
        if (k >= e)
            throw err::syntax_near_end();
        if (t[k].is("ON"))
            return true;
        if (t[k].is("OFF"))
            return false;
        throw err::syntax_near(t[k].text);
    };
    if (opt.kind == Tok::Variable) {
        if (b + 2 >= e || !t[b + 2].is_symbol("="))
            throw err::syntax_near(b + 2 < e ? t[b + 2].text : opt.text);
        auto it = vars_.find(to_lower_ascii(opt.text));
        if (it == vars_.end())
            throw err::must_declare(opt.text);
        it->second.value = eval_scalar("SELECT " + translate_expression(t, b + 3, e, *this));
        sink.done(-1, false);
        return;
    }
    if (opt.is("DATEFORMAT")) {
        const Token& v = t[b + 2];
        std::optional<DateOrder> order =
            v.kind == Tok::Variable ? std::nullopt : parse_date_order(v.text);
        if (!order)
            throw make_error(2741, 16, 1, "SET DATEFORMAT date order '" + v.text + "' is invalid.",
                             Abort::Statement);
        ctx_.order = *order;
    } else if (opt.is("LANGUAGE")) {
        const Token& v = t[b + 2];
        const std::optional<Language> language = find_language(v.text);
        if (!language)
            throw make_error(2732, 16, 1,
                             "Error number 2732, language '" + v.text + "' is not valid.",
                             Abort::Statement);
        set_language(*language);
    } else if (opt.is("NOCOUNT")) {
        nocount_ = on_off(b + 2);
    } else if (opt.is("XACT_ABORT")) {
        xact_abort_ = on_off(b + 2);
    } else if (opt.is("IMPLICIT_TRANSACTIONS")) {
        implicit_transactions_ = on_off(b + 2);
    } else if (opt.is("IDENTITY_INSERT")) {
        std::size_t k = b + 2;
        std::string name;
        while (k < e && !t[k].is("ON") && !t[k].is("OFF")) {
            if (t[k].is_name())
                name = t[k].text;
            ++k;
        }
        if (on_off(k))
            identity_insert_ = name;
        else if (iequals(identity_insert_, name))
            identity_insert_.clear();
    }
    // Every other option (ANSI_*, QUOTED_IDENTIFIER, TEXTSIZE, CONCAT_NULL_YIELDS_NULL,
    // ARITHABORT, LOCK_TIMEOUT, TRANSACTION ISOLATION LEVEL, ...) is accepted as it is.
    ctx_.rowcount = 0;
    sink.done(-1, false);
}

void SessionImpl::declare(std::size_t b, std::size_t e, ResultSink& sink) {
    const std::vector<Token>& t = *tokens_;
    std::size_t k = b + 1;
    while (k < e) {
        if (t[k].kind != Tok::Variable)
            throw err::syntax_near(t[k].text);
        std::string name = to_lower_ascii(t[k].text);
        ++k;
        if (t[k].is("AS"))
            ++k;
        std::optional<TypeInfo> type = type_from_tokens(t, k);
        if (!type)
            throw make_error(2715, 16, 3,
                             "Column, parameter, or variable #1: Cannot find data type " +
                                 t[k].text + ".",
                             Abort::Batch);
        Variable v{*type, Null{}};
        if (k < e && t[k].is_symbol("=")) {
            std::size_t s = k + 1;
            int depth = 0;
            while (k + 1 < e && !(depth == 0 && t[k + 1].is_symbol(","))) {
                ++k;
                if (t[k].is_symbol("("))
                    ++depth;
                else if (t[k].is_symbol(")"))
                    --depth;
            }
            v.value = eval_scalar("SELECT " + translate_expression(t, s, k + 1, *this));
            ++k;
        }
        vars_[name] = std::move(v);
        if (k < e && t[k].is_symbol(","))
            ++k;
    }
    (void)sink;
}

std::optional<TypeInfo> SessionImpl::variable_type(std::string_view name) const {
    auto it = vars_.find(to_lower_ascii(name));
    if (it != vars_.end())
        return it->second.type;
    if (params_)
        for (const Param& p : *params_)
            if (iequals(p.name, name))
                return p.type;
    return std::nullopt;
}

bool SessionImpl::shuffled() const {
    return engine_.shuffled();
}

bool SessionImpl::varchar_words(std::string_view schema) {
    // A temporary table takes tempdb's collation, the server's.
    return schema != "temp" && stored_collation(conn_.get(), schema).varchar_words;
}

bool SessionImpl::identity_insert(std::string_view table) const {
    return !identity_insert_.empty() && iequals(identity_insert_, table);
}

} // namespace standin
