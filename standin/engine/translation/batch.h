// A batch as a list of statements: the control flow (IF ... ELSE, BEGIN ... END) made
// explicit, every other statement a range of tokens for the dispatcher.
#pragma once

#include "base/tokenizer.h"

#include <cstddef>
#include <vector>

namespace standin {

struct Statement {
    enum class Kind { Simple, If, Block };
    Kind kind = Kind::Simple;
    std::size_t begin = 0, end = 0;   // Simple: the statement; If: the condition
    std::vector<Statement> body;      // If: the THEN branch (one); Block: its statements
    std::vector<Statement> otherwise; // If: the ELSE branch (zero or one)
};

// Splits a batch. Throws SqlError 102 when the shape is wrong (an ELSE without IF, an
// END without BEGIN, an IF without a statement).
std::vector<Statement> split_batch(const std::vector<Token>& tokens);

// True for the words that start a statement.
bool starts_statement(const Token& t);

} // namespace standin
