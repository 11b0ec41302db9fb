#include "statements.h"

#include "base/tokenizer.h"
#include "messages.h"

#include <utility>

namespace standin::server_ops {
namespace {

bool is_string(const Token& t) {
    return t.kind == Tok::String || t.kind == Tok::NString;
}

// Walks the statement's tokens; past its last one it sees an End token.
class Parser {
public:
    Parser(const std::vector<Token>& tokens, std::size_t begin, std::size_t end)
        : m_tokens(tokens), m_pos(begin), m_end(end) {
        m_past.kind = Tok::End;
        m_past.offset = end < tokens.size() ? tokens[end].offset : 0;
    }

    const Token& peek(std::size_t ahead = 0) const {
        return m_pos + ahead < m_end ? m_tokens[m_pos + ahead] : m_past;
    }
    const Token& next() {
        const Token& t = peek();
        if (m_pos < m_end)
            ++m_pos;
        return t;
    }
    bool accept_word(std::string_view w) {
        if (!peek().is(w))
            return false;
        next();
        return true;
    }
    bool accept_symbol(char c) {
        if (!peek().is_symbol(std::string_view(&c, 1)))
            return false;
        next();
        return true;
    }
    void expect_word(std::string_view w) {
        if (!accept_word(w))
            fail();
    }
    void expect_symbol(char c) {
        if (!accept_symbol(c))
            fail();
    }

    // SQL Server names the token it stopped at, or the last one at the end of the text.
    [[noreturn]] void fail() const {
        const Token* t = &peek();
        if (t->kind == Tok::End && m_pos > 0)
            t = &m_tokens[m_pos - 1];
        throw OpError({incorrect_syntax_near(t->display())});
    }

    Arg name() { return arg(true); }  // an identifier or a parameter
    Arg text() { return arg(false); } // a string literal or a parameter

    int number() {
        const Token& t = peek();
        if (t.kind != Tok::Number || t.text.size() > 9 ||
            t.text.find_first_not_of("0123456789") != std::string::npos)
            fail();
        next();
        return std::stoi(t.text);
    }

    std::size_t position() const { return m_pos; }

private:
    Arg arg(bool names) {
        const Token& t = peek();
        const bool literal = names ? t.is_name() : is_string(t);
        if (!literal && t.kind != Tok::Variable)
            fail();
        next();
        return {t.text, !literal};
    }

    const std::vector<Token>& m_tokens;
    std::size_t m_pos;
    std::size_t m_end;
    Token m_past;
};

Device device(Parser& p) {
    if (p.accept_word("DISK")) {
        p.expect_symbol('=');
        return {true, p.text()};
    }
    return {false, p.name()};
}

std::optional<int> stats(Parser& p) {
    if (p.accept_symbol('='))
        return p.number();
    return 10;
}

// The options after WITH, each handled by one(); a ',' separates them.
template <typename F> void with_options(Parser& p, F one) {
    if (!p.accept_word("WITH"))
        return;
    do {
        if (!one())
            p.fail();
    } while (p.accept_symbol(','));
}

bool ignorable_tape_option(Parser& p) {
    for (std::string_view w : {"SKIP", "NOSKIP", "REWIND", "NOREWIND", "UNLOAD", "NOUNLOAD",
                               "CHECKSUM", "NO_CHECKSUM", "STOP_ON_ERROR"})
        if (p.accept_word(w))
            return true;
    return false;
}

BackupDatabase backup(Parser& p) {
    BackupDatabase b;
    p.expect_word("DATABASE");
    b.database = p.name();
    p.expect_word("TO");
    b.device = device(p);
    with_options(p, [&] {
        if (p.accept_word("INIT"))
            b.init = true;
        else if (p.accept_word("NOINIT"))
            b.init = false;
        else if (p.accept_word("FORMAT"))
            b.format = true;
        else if (p.accept_word("NOFORMAT"))
            b.format = false;
        else if (p.accept_word("NAME")) {
            p.expect_symbol('=');
            b.name = p.text();
        } else if (p.accept_word("DESCRIPTION") || p.accept_word("MEDIANAME")) {
            p.expect_symbol('=');
            p.text();
        } else if (p.accept_word("STATS"))
            b.stats = stats(p);
        else if (p.accept_word("COPY_ONLY"))
            b.copy_only = true;
        else
            return ignorable_tape_option(p);
        return true;
    });
    return b;
}

// RESTORE FILELISTONLY and HEADERONLY read alike: FROM a device, then FILE = n among the
// tape options that mean nothing on disk.
template <class Statement>
Statement device_and_file(Parser& p) {
    Statement r;
    p.expect_word("FROM");
    r.device = device(p);
    with_options(p, [&] {
        if (p.accept_word("FILE")) {
            p.expect_symbol('=');
            r.file = p.number();
            return true;
        }
        return ignorable_tape_option(p);
    });
    return r;
}

RestoreFileListOnly filelist(Parser& p) {
    return device_and_file<RestoreFileListOnly>(p);
}

RestoreHeaderOnly headeronly(Parser& p) {
    return device_and_file<RestoreHeaderOnly>(p);
}

RestoreDatabase restore(Parser& p) {
    RestoreDatabase r;
    r.database = p.name();
    p.expect_word("FROM");
    r.device = device(p);
    with_options(p, [&] {
        if (p.accept_word("FILE")) {
            p.expect_symbol('=');
            r.file = p.number();
        } else if (p.accept_word("MOVE")) {
            Move m;
            m.logical = p.text();
            p.expect_word("TO");
            m.physical = p.text();
            r.moves.push_back(std::move(m));
        } else if (p.accept_word("REPLACE")) {
            r.replace = true;
        } else if (p.accept_word("RECOVERY")) {
            r.norecovery = false;
        } else if (p.accept_word("NORECOVERY")) {
            r.norecovery = true;
        } else if (p.accept_word("STATS")) {
            r.stats = stats(p);
        } else {
            return ignorable_tape_option(p);
        }
        return true;
    });
    return r;
}

std::optional<AlterUserAccess> alter(Parser& p) {
    AlterUserAccess a;
    a.database = p.name();
    if (!p.accept_word("SET"))
        return std::nullopt;
    if (p.accept_word("SINGLE_USER"))
        a.single_user = true;
    else if (p.accept_word("MULTI_USER"))
        a.single_user = false;
    else if (p.accept_word("READ_ONLY"))
        a.read_only = true;
    else if (p.accept_word("READ_WRITE"))
        a.read_only = false;
    else
        return std::nullopt; // another option: not a user-access change
    if (p.accept_word("WITH")) {
        if (p.accept_word("ROLLBACK")) {
            if (p.accept_word("IMMEDIATE")) {
                a.rollback_immediate = true;
            } else {
                p.expect_word("AFTER");
                p.number();
                p.accept_word("SECONDS");
                a.rollback_immediate = true;
            }
        } else {
            p.expect_word("NO_WAIT");
        }
    }
    return a;
}

// EXEC [master.][dbo.]sp_addumpdevice args; nullopt for another procedure.
std::optional<AddDumpDevice> exec(Parser& p) {
    if (p.peek().kind == Tok::Variable && p.peek(1).is_symbol("=")) {
        p.next(); // EXEC @rc = ...: the return status is not kept
        p.next();
    }
    std::vector<std::string> parts{p.name().text};
    while (p.accept_symbol('.')) {
        if (p.peek().is_symbol(".")) {
            parts.push_back("dbo"); // master..sp_addumpdevice
            continue;
        }
        parts.push_back(p.name().text);
    }
    if (parts.size() > 3 || !iequals(parts.back(), "sp_addumpdevice") ||
        (parts.size() == 3 && !iequals(parts[0], "master")))
        return std::nullopt;

    AddDumpDevice d;
    static constexpr std::string_view kOrder[] = {"@devtype", "@logicalname", "@physicalname",
                                                  "@cntrltype", "@devstatus"};
    std::size_t position = 0;
    auto value = [&]() -> Arg {
        const Token& t = p.peek();
        if (t.is_name() || t.kind == Tok::Number) {
            p.next();
            return {t.text, false};
        }
        return p.text();
    };
    auto store = [&](std::string_view param, Arg v) {
        if (iequals(param, "@devtype"))
            d.devtype = std::move(v);
        else if (iequals(param, "@logicalname"))
            d.logicalname = std::move(v);
        else if (iequals(param, "@physicalname"))
            d.physicalname = std::move(v);
    };
    const Token& first = p.peek();
    if (first.kind == Tok::End || first.is_symbol(";"))
        return d;
    do {
        if (p.peek().kind == Tok::Variable && p.peek(1).is_symbol("=")) {
            const std::string param = p.next().text;
            p.next();
            bool known = false;
            for (std::string_view k : kOrder)
                known = known || iequals(k, param);
            if (!known)
                throw OpError({unknown_parameter(param, "sp_addumpdevice")});
            store(param, value());
        } else {
            if (position >= std::size(kOrder))
                throw OpError({too_many_arguments("sp_addumpdevice")});
            store(kOrder[position], value());
        }
        ++position;
    } while (p.accept_symbol(','));
    return d;
}

// IF NOT EXISTS (SELECT ... FROM [master.]sys.backup_devices WHERE column = value)
// [BEGIN] EXEC sp_addumpdevice ... [END]; nullopt for any other IF.
std::optional<AddDumpDevice> if_not_exists(Parser& p) {
    if (!p.accept_word("NOT") || !p.accept_word("EXISTS") || !p.accept_symbol('(') ||
        !p.accept_word("SELECT"))
        return std::nullopt;
    int depth = 0;
    while (!(depth == 0 && p.peek().is("FROM"))) {
        const Token& t = p.next();
        if (t.kind == Tok::End)
            return std::nullopt;
        depth += t.is_symbol("(") ? 1 : t.is_symbol(")") ? -1 : 0;
        if (depth < 0)
            return std::nullopt;
    }
    p.next();
    std::vector<std::string> parts{p.name().text};
    while (p.accept_symbol('.'))
        parts.push_back(p.name().text);
    const bool devices =
        (parts.size() == 2 || (parts.size() == 3 && iequals(parts[0], "master"))) &&
        iequals(parts[parts.size() - 2], "sys") && iequals(parts.back(), "backup_devices");
    if (!devices || !p.accept_word("WHERE") || !p.peek().is_name())
        return std::nullopt;
    AddDumpDevice::Unless unless;
    unless.column = p.next().text;
    if (iequals(unless.column, "name"))
        unless.column = "name";
    else if (iequals(unless.column, "physical_name"))
        unless.column = "physical_name";
    else
        return std::nullopt;
    if (!p.accept_symbol('='))
        return std::nullopt;
    unless.value = p.text();
    p.expect_symbol(')');

    const bool block = p.accept_word("BEGIN");
    if (!p.accept_word("EXEC") && !p.accept_word("EXECUTE"))
        return std::nullopt;
    std::optional<AddDumpDevice> d = exec(p);
    if (!d)
        return std::nullopt;
    if (block) {
        p.accept_symbol(';');
        p.expect_word("END");
    }
    d->unless_exists = std::move(unless);
    return d;
}

} // namespace

std::optional<ParsedStatement> parse_server_statement(std::string_view sql) {
    std::vector<Token> tokens;
    try {
        tokens = tokenize(sql);
    } catch (const LexError&) {
        return std::nullopt; // the engine reports the unclosed quote as it does elsewhere
    }
    return parse_server_statement(tokens, 0, tokens.size() - 1);
}

std::optional<ParsedStatement> parse_server_statement(const std::vector<Token>& tokens,
                                                      std::size_t begin, std::size_t end) {
    Parser p(tokens, begin, end);
    std::optional<ServerStatement> statement;
    if (p.accept_word("BACKUP")) {
        if (!p.peek().is("DATABASE"))
            return std::nullopt; // BACKUP LOG and the like
        statement = backup(p);
    } else if (p.accept_word("RESTORE")) {
        if (p.accept_word("FILELISTONLY"))
            statement = filelist(p);
        else if (p.accept_word("HEADERONLY"))
            statement = headeronly(p);
        else if (p.accept_word("DATABASE"))
            statement = restore(p);
        else
            return std::nullopt;
    } else if (p.accept_word("ALTER")) {
        if (!p.accept_word("DATABASE"))
            return std::nullopt;
        std::optional<AlterUserAccess> a = alter(p);
        if (!a)
            return std::nullopt;
        statement = std::move(*a);
    } else if (p.accept_word("EXEC") || p.accept_word("EXECUTE")) {
        std::optional<AddDumpDevice> d = exec(p);
        if (!d)
            return std::nullopt;
        statement = std::move(*d);
    } else if (p.peek().is("sp_addumpdevice")) {
        // A batch may start with a procedure's name alone.
        std::optional<AddDumpDevice> d = exec(p);
        if (!d)
            return std::nullopt;
        statement = std::move(*d);
    } else if (p.accept_word("IF")) {
        std::optional<AddDumpDevice> d = if_not_exists(p);
        if (!d)
            return std::nullopt;
        statement = std::move(*d);
    } else {
        return std::nullopt;
    }
    p.accept_symbol(';');
    return ParsedStatement{std::move(*statement), p.peek().offset, p.position(),
                           p.peek().display()};
}

} // namespace standin::server_ops
