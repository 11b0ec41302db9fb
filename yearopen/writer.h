// The accounting movement writer: one row of a movement table, numbered from a counter
// of CONTATORI, with a key built from the movement's year, counterpart and document.
#pragma once

#include "yearopen/context.h"
#include "yearopen/counter_row.h"

#include <array>
#include <optional>
#include <vector>

namespace yearopen {

// MovimentoContabile: the writer's values, in its parameter order (all but the table, the
// connection and the counter name), each named as the parameter it stands for. Built with
// designated initialisers; a value not named is Null.
struct AccountingMovement {
    db::Value Data_Movimento{}, Giorni_Scadenza{}, Tp_CLI_FOR{}, Cod_CLIFOR{}, Tipo_Documento{},
        Num_Documento{}, ID_Generico{}, DESCRIZIONE_OPERAZIONE{}, DEPOSITO{}, Imponibile{},
        Imposta{}, Totale{}, Sezione{}, ID_PArtita{}, Tipo_Mov{}, Cod_Cantiere{}, Cod_SubCantiere{},
        CodAgente{}, Partita_Chiusa{};
};

// The movement key: year piece, counterpart kind, counterpart code, document type and
// number, joined by "*".
QString movement_key(const AccountingMovement& m);

// True when one of the five key values is blank (a Null is not blank).
bool lacks_key_values(const AccountingMovement& m);

// The number at the start of a value's text form, blanks ignored, "." as decimal point;
// 0 when it does not begin with a number.
double leading_number(const db::Value& value);

// The missing-value message, naming the table.
QString missing_values_message(const QString& table);

// Writes movements into `table` on `connection`, numbering them from the counter
// `counter` of the first row of CONTATORI. Rows are written in batches; every result
// is the one writing them one by one gives: the same numbers, the same rows, each refused
// row reported by its own message in the order of the movements, the counter saved before
// the rows it numbers. A batch is written in a transaction of its own; if any of its rows
// is refused, the batch is undone and its rows written one by one without one. Once the
// connection is lost, that is reported once and no further movement is attempted.
class MovementWriter {
public:
    MovementWriter(Context& context, db::Connection& connection, QString table, QString counter,
                   std::size_t batch_rows = 1000);
    ~MovementWriter(); // writes what is pending; never throws

    // GENERO_MOVIMENTO_CONTABILE for one movement; the row may be written later, at the
    // latest by flush().
    void add(const AccountingMovement& m);
    void flush() noexcept;

    std::int64_t rows_written() const { return m_written; }
    bool connection_lost() const { return m_connection_lost; }

private:
    struct Pending {
        std::int64_t number = 0;
        std::vector<db::Value> head; // the columns before the amounts, the number first
        std::array<db::Value, 3> amounts; // Null where not set
        unsigned set = 0;                 // bit n set: the n-th amount is different from 0
        std::vector<db::Value> tail;      // the columns after them
        // The row's values for the statement naming the amounts in `columns`; an amount
        // named but not set takes `defaults`.
        std::vector<db::Value> values(unsigned columns,
                                      const std::array<db::Value, 3>* defaults) const;
    };
    void write_batch() noexcept;
    bool write_together(std::vector<Pending>& batch) noexcept;
    void write_alone(Pending& row) noexcept;
    const std::optional<std::array<db::Value, 3>>& amount_defaults();
    std::int64_t read_counter();
    void save_counter(std::int64_t value);
    void report(const db::Error& e) noexcept;

    Context& m_context;
    db::Connection& m_cn;
    QString m_table, m_counter;
    // The counter's row, found at the first read (see CounterRow).
    std::optional<CounterRow> m_counter_row;
    const CounterRow& counter_row();
    std::size_t m_batch_rows;
    std::vector<Pending> m_pending;
    std::int64_t m_written = 0;
    bool m_connection_lost = false; // reported once; later movements are not attempted
    // The defaults of the three amount columns, when each is a constant (or none) and so can
    // be written in place of leaving the column out; nullopt when one cannot.
    std::optional<std::optional<std::array<db::Value, 3>>> m_amount_defaults;
};

// GENERO_MOVIMENTO_CONTABILE: one movement, written at once.
void write_accounting_movement(Context& context, const QString& table,
                               db::Connection& connection, const QString& counter,
                               const AccountingMovement& m);

} // namespace yearopen
