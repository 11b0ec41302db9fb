// Turns what the engine reports through a ResultSink into the tokens of a reply, with the
// DONE flags that SQL Server sets: DONE_MORE on every DONE but the last, DONE_COUNT with
// a row count, DONE_ERROR after an error, DONE_ATTN when a cancel stopped the request.
#pragma once

#include "packet.h"
#include "tokens.h"

#include <functional>
#include <optional>

namespace standin::tds {

// The transaction as the client sees it: the descriptor it must send in ALL_HEADERS.
struct TransactionState {
    std::uint64_t descriptor = 0;
    std::uint64_t next = 1;
    // A transaction that an error doomed and the server rolled back: the requests that
    // still name it fail with 3930 until the client rolls it back itself.
    std::uint64_t doomed = 0;
};

struct SinkCounters {
    std::uint64_t rows_sent = 0;
};

class TokenSink : public ResultSink {
public:
    using Output = std::function<void(Bytes&&)>; // framed packets, ready to send
    using CancelCheck = std::function<bool()>;   // has an attention arrived?

    TokenSink(ReplyFramer& framer, Output output, TransactionState& tx, CancelCheck cancel);

    // TDS 7.3B and later clients may be sent rows as NBCROW.
    void set_null_bitmap_rows(bool allowed) { null_bitmap_rows_ = allowed; }
    // Inside an RPC, statements end with DONEINPROC.
    void set_in_procedure(bool in_proc) { in_proc_ = in_proc; }
    // The names of the current call's parameters, by position, for RETURNVALUE ordinals.
    void set_parameter_names(std::vector<std::string> names) { param_names_ = std::move(names); }

    void columns(const std::vector<Column>& cols) override;
    void row(const std::vector<Value>& values) override;
    void done(std::int64_t count, bool error) override;
    void message(const Message& m) override;
    void database_changed(const std::string& old_db, const std::string& new_db) override;
    void transaction(TxEvent e) override;
    void return_status(std::int32_t status) override;
    void return_value(const Param& p) override;
    bool cancelled() const override;
    void flush() override;

    // Tokens the protocol layer sends itself.
    void envchange(std::uint8_t type, std::string_view new_value, std::string_view old_value);
    void envchange_bytes(std::uint8_t type, std::span<const std::uint8_t> new_value,
                         std::span<const std::uint8_t> old_value);
    void loginack(std::uint32_t tds_version);
    // Ends one RPC call with DONEPROC.
    void end_procedure();
    // Sends the rest of the reply, its last DONE without DONE_MORE.
    void finish();

    bool error_seen() const { return error_seen_; }          // since the last end_procedure()
    bool return_status_sent() const { return status_sent_; } // since the last end_procedure()
    const SinkCounters& counters() const { return counters_; }

private:
    struct PendingDone {
        std::uint8_t token;
        std::uint16_t status;
        std::uint16_t cmd;
        std::uint64_t count;
    };

    bool writable() const; // false once cancelled: the client drops all that follows
    void flush_pending(bool more);
    void after_token();

    ReplyFramer& framer_;
    Output output_;
    TransactionState& tx_;
    CancelCheck cancel_;
    mutable bool cancelled_ = false;
    mutable unsigned cancel_polls_ = 0;
    Writer out_;
    std::optional<PendingDone> pending_;
    std::vector<WireType> types_;
    bool in_result_ = false;
    bool result_broken_ = false; // a value could not be sent; the rest of the set is dropped
    bool in_proc_ = false;
    bool null_bitmap_rows_ = false;
    bool error_seen_ = false;
    bool error_since_done_ = false;
    bool status_sent_ = false;
    std::vector<std::string> param_names_;
    SinkCounters counters_;
};

} // namespace standin::tds
