// The translator's inner workings, shared by its two source files.
#pragma once

#include "translate.h"

#include <map>
#include <set>

namespace standin {

struct Chain {
    std::vector<std::string> parts; // "" for an omitted part (db..table)
    std::size_t begin = 0, end = 0;
    bool star = false; // ends in ".*"
};

class Translator {
public:
    Translator(const std::vector<Token>& t, std::size_t begin, std::size_t end, TranslateEnv& env);

    Translated statement();
    Translated condition();
    std::string expression() { return range(b_, e_); }

private:
    // Pre-pass: the tables the statement names, with their aliases.
    void collect_refs();
    void mark_dates();
    std::size_t table_list(std::size_t j, bool list);
    TableRef resolve_table(const Chain& c);

    // The tokens [b, e) in SQLite's dialect. `outer`: they are a whole query whose rows
    // the statement returns or inserts, whose order is then the server's to choose.
    std::string range(std::size_t b, std::size_t e, bool outer = false);
    std::size_t emit_chain(std::size_t i, std::size_t e, std::string& out);
    std::size_t emit_function(std::size_t i, std::size_t e, std::string& out);
    std::size_t emit_cast(std::size_t i, std::size_t e, std::string& out, bool convert);
    std::size_t emit_checksum(std::size_t i, std::string& out); // BINARY_CHECKSUM, CHECKSUM_AGG
    std::vector<const TableRef*> level_tables(std::size_t i) const;
    std::string emit_literal(std::size_t i);
    bool unicode_ordering(std::size_t i, std::size_t b, std::size_t e) const;
    std::size_t emit_date_function(std::size_t i, std::size_t close, std::string& out);
    std::string emit_concat(std::size_t i, std::size_t close);
    std::string text_as_written(std::size_t b, std::size_t e);
    // The collation a text expression carries ("" when it is no text): a column's own, and
    // the database's for literals and variables; functions keep their argument's.
    std::string collation_of(std::size_t b, std::size_t e);
    std::string case_collation(std::size_t case_at, std::size_t end_at);
    std::size_t case_end(std::size_t case_at) const;

    Translated insert();
    Translated update_or_delete(bool update);
    std::vector<ResultHint> select_hints(std::size_t select_at);
    std::optional<TypeInfo> item_type(std::size_t b, std::size_t e);

    Chain read_chain(std::size_t i) const;
    std::size_t match_paren(std::size_t open) const;
    // The comma-separated items of [b, e) at parenthesis depth 0, as [begin, end) ranges.
    std::vector<std::pair<std::size_t, std::size_t>> items(std::size_t b, std::size_t e) const;
    std::size_t find_top_level(std::size_t b, std::size_t e, std::string_view word) const;
    const ColumnInfo* column_of(const Chain& c) const;
    bool is_text_operand(std::size_t i, bool before) const;
    bool is_date_literal(std::size_t i) const;

    const std::vector<Token>& t_;
    std::size_t b_, e_;
    TranslateEnv& env_;
    std::vector<TableRef> refs_;
    std::map<std::size_t, std::size_t> ref_at_;   // token index of a table chain -> refs_
    std::set<std::size_t> dropped_;               // tokens of table hints WITH (NOLOCK)
    std::map<std::size_t, SqlType> date_literal_; // literal token -> the date type it meets
    std::map<std::size_t, std::string> end_collation_; // END of a text CASE -> its collation
    // UPDATE x SET ... FROM ...: x may name a table of the FROM list by its alias.
    std::optional<std::size_t> deferred_target_; // token of x
    std::optional<std::size_t> target_ref_;      // x's entry in refs_
    std::string assignments(std::size_t set_at, std::size_t end, const TableRef& target);
};

bool is_comparison(const Token& t);
// A text function whose result keeps its argument's collation (ISNULL, UPPER, LTRIM, ...).
bool keeps_collation(const Token& name);
std::optional<TypeInfo> type_from_tokens(const std::vector<Token>& t, std::size_t& i);

} // namespace standin
