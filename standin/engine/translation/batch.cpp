#include "batch.h"

#include "base/errors.h"

#include <array>

namespace standin {
namespace {

constexpr std::array<std::string_view, 32> kStarters{
    "SELECT", "INSERT",  "UPDATE",  "DELETE",     "CREATE",  "DROP",      "ALTER",    "USE",
    "SET",    "IF",      "ELSE",    "BEGIN",      "END",     "COMMIT",    "ROLLBACK", "SAVE",
    "EXEC",   "EXECUTE", "DECLARE", "PRINT",      "BACKUP",  "RESTORE",   "TRUNCATE", "WHILE",
    "RETURN", "GRANT",   "DBCC",    "CHECKPOINT", "WAITFOR", "RAISERROR", "MERGE",
    "KILL"};

// Parentheses and CASE ... END, inside which no statement starts.
struct Nesting {
    int depth = 0, cases = 0;
    // Takes t into account; false when t opened or closed a level.
    bool see(const Token& t) {
        if (t.is_symbol("("))
            ++depth;
        else if (t.is_symbol(")"))
            --depth;
        else if (t.is("CASE"))
            ++cases;
        else if (t.is("END") && cases > 0)
            --cases;
        else
            return true;
        return false;
    }
    bool top() const { return depth == 0 && cases == 0; }
};

class Splitter {
public:
    explicit Splitter(const std::vector<Token>& t) : t_(t) {}

    std::vector<Statement> all() {
        std::vector<Statement> out;
        while (true) {
            skip_semicolons();
            if (at_end())
                break;
            if (t_[i_].is("ELSE") || t_[i_].is("END"))
                throw err::syntax_near(t_[i_].text);
            out.push_back(statement());
        }
        return out;
    }

private:
    bool at_end() const { return t_[i_].kind == Tok::End; }
    void skip_semicolons() {
        while (t_[i_].is_symbol(";"))
            ++i_;
    }

    Statement statement() {
        skip_semicolons();
        if (at_end())
            throw err::syntax_near_end();
        const Token& first = t_[i_];
        if (first.is("IF"))
            return if_statement();
        if (first.is("BEGIN") && !is_begin_tran(i_ + 1))
            return block();
        if (first.is("CREATE") && creates_module())
            return rest_of_batch();
        return simple();
    }

    bool is_begin_tran(std::size_t k) const {
        return t_[k].is("TRAN") || t_[k].is("TRANSACTION") || t_[k].is("DISTRIBUTED");
    }

    bool creates_module() const {
        std::size_t k = i_ + 1;
        if (t_[k].is("OR") && t_[k + 1].is("ALTER"))
            k += 2;
        return t_[k].is("VIEW") || t_[k].is("PROCEDURE") || t_[k].is("PROC") ||
               t_[k].is("FUNCTION") || t_[k].is("TRIGGER");
    }

    Statement rest_of_batch() {
        Statement s;
        s.begin = i_;
        while (!at_end())
            ++i_;
        s.end = i_;
        return s;
    }

    Statement if_statement() {
        Statement s;
        s.kind = Statement::Kind::If;
        ++i_;
        s.begin = i_;
        Nesting nest;
        while (!at_end()) {
            const Token& t = t_[i_];
            if (nest.see(t) && nest.top() && starts_statement(t))
                break;
            ++i_;
        }
        s.end = i_;
        if (s.begin == s.end)
            throw err::syntax_near(t_[i_].text.empty() ? "IF" : t_[i_].text);
        if (at_end())
            throw err::syntax_near_end();
        s.body.push_back(statement());
        skip_semicolons();
        if (t_[i_].is("ELSE")) {
            ++i_;
            s.otherwise.push_back(statement());
        }
        return s;
    }

    Statement block() {
        Statement s;
        s.kind = Statement::Kind::Block;
        ++i_;
        while (true) {
            skip_semicolons();
            if (at_end())
                throw err::syntax_near_end();
            if (t_[i_].is("END")) {
                ++i_;
                break;
            }
            if (t_[i_].is("ELSE"))
                throw err::syntax_near("ELSE");
            s.body.push_back(statement());
        }
        return s;
    }

    // A statement runs to the next word that starts one at parenthesis depth 0, except
    // where that word belongs to it: the SELECT of INSERT ... SELECT or of a UNION, the
    // SET of UPDATE and ALTER, the ROLLBACK of "WITH ROLLBACK IMMEDIATE".
    Statement simple() {
        Statement s;
        s.begin = i_;
        const Token& first = t_[i_];
        bool insert = first.is("INSERT");
        bool update = first.is("UPDATE");
        bool alter = first.is("ALTER");
        bool begin_tran = first.is("BEGIN");
        bool seen_select = false, seen_set = false, seen_values = false;
        ++i_;
        if (begin_tran)
            ++i_;
        Nesting nest;
        while (!at_end()) {
            const Token& t = t_[i_];
            if (t.is_symbol(";") && nest.depth == 0)
                break;
            if (nest.depth == 0 && t.is("VALUES"))
                seen_values = true;
            if (nest.see(t) && nest.top() && starts_statement(t)) {
                const Token& prev = t_[i_ - 1];
                bool go_on = false;
                if (t.is("SELECT") && (prev.is("UNION") || prev.is("ALL") || prev.is("EXCEPT") ||
                                       prev.is("INTERSECT")))
                    go_on = true;
                else if (t.is("SELECT") && insert && !seen_select && !seen_values)
                    go_on = true;
                else if ((t.is("EXEC") || t.is("EXECUTE")) && insert && !seen_select &&
                         !seen_values)
                    go_on = true;
                else if (t.is("SET") && (update || alter) && !seen_set)
                    go_on = true;
                else if (t.is("ROLLBACK") && alter && prev.is("WITH"))
                    go_on = true;
                if (!go_on)
                    break;
                seen_select = seen_select || t.is("SELECT");
                seen_set = seen_set || t.is("SET");
            }
            ++i_;
        }
        s.end = i_;
        return s;
    }

    const std::vector<Token>& t_;
    std::size_t i_ = 0;
};

} // namespace

bool starts_statement(const Token& t) {
    if (t.kind != Tok::Word)
        return false;
    for (std::string_view kw : kStarters)
        if (t.is(kw))
            return true;
    return false;
}

std::vector<Statement> split_batch(const std::vector<Token>& tokens) {
    return Splitter(tokens).all();
}

} // namespace standin
