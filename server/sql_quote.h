// The one place that puts names and texts into SQL statement text. Values from data or
// from the operator go in as bound parameters; only where a statement needs a name (a
// database, a table) or a path inside a server statement is text spliced, and then only
// through these two functions.
#pragma once

#include <QString>

namespace server::sql {

// A bracketed identifier: [name], with every "]" doubled.
QString identifier(const QString& name);

// A Unicode string literal: N'text', with every "'" doubled.
QString literal(const QString& text);

} // namespace server::sql
