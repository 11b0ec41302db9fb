#include "sink.h"

#include <algorithm>
#include <cctype>

namespace standin::tds {

namespace {

constexpr std::size_t kFlushAt = 32 * 1024;
constexpr unsigned kPollEvery = 64; // a cancel check costs a system call

Bytes descriptor_bytes(std::uint64_t d) {
    Writer w;
    w.u64(d);
    return w.take();
}

bool same_name(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

TokenSink::TokenSink(ReplyFramer& framer, Output output, TransactionState& tx, CancelCheck cancel)
    : framer_(framer), output_(std::move(output)), tx_(tx), cancel_(std::move(cancel)) {}

bool TokenSink::writable() const {
    return !cancelled_;
}

bool TokenSink::cancelled() const {
    if (!cancelled_ && cancel_ && cancel_polls_++ % kPollEvery == 0)
        cancelled_ = cancel_();
    return cancelled_;
}

void TokenSink::flush_pending(bool more) {
    if (!pending_)
        return;
    encode_done(out_, pending_->token, pending_->status | (more ? done::More : 0), pending_->cmd,
                pending_->count);
    pending_.reset();
}

void TokenSink::after_token() {
    if (out_.size() < kFlushAt)
        return;
    framer_.append(out_.bytes());
    out_.clear();
    Bytes packets = framer_.take_full_packets();
    if (!packets.empty())
        output_(std::move(packets));
    if (!cancelled_ && cancel_)
        cancelled_ = cancel_();
}

void TokenSink::columns(const std::vector<Column>& cols) {
    flush_pending(true);
    in_result_ = true;
    result_broken_ = false;
    if (!writable())
        return;
    types_ = encode_colmetadata(out_, cols);
    after_token();
}

void TokenSink::row(const std::vector<Value>& values) {
    if (!writable() || result_broken_ || !in_result_)
        return;
    const std::size_t mark = out_.size();
    try {
        encode_row(out_, types_, values, null_bitmap_rows_);
    } catch (const ConversionError& e) {
        // Take back the half-written row; the client gets the error instead of the rest.
        Bytes kept(out_.bytes().begin(), out_.bytes().begin() + static_cast<std::ptrdiff_t>(mark));
        out_.clear();
        out_.raw(kept);
        result_broken_ = true;
        message(Message{e.number(), 1, 16, e.what(), "", 1});
        return;
    }
    ++counters_.rows_sent;
    after_token();
}

void TokenSink::done(std::int64_t count, bool error) {
    flush_pending(true);
    std::uint16_t status = 0;
    if (count >= 0)
        status |= done::Count;
    if (error || error_since_done_)
        status |= done::Error;
    pending_ = PendingDone{in_proc_ ? token::DoneInProc : token::Done, status,
                           in_result_ ? curcmd::Select : curcmd::None,
                           count >= 0 ? static_cast<std::uint64_t>(count) : 0};
    in_result_ = false;
    result_broken_ = false;
    error_since_done_ = false;
}

void TokenSink::message(const Message& m) {
    flush_pending(true);
    if (m.is_error())
        error_seen_ = error_since_done_ = true;
    if (!writable())
        return;
    encode_message(out_, m);
    after_token();
}

// The engine sends its own INFO 5701 with the change, as SQL Server's USE does.
void TokenSink::database_changed(const std::string& old_db, const std::string& new_db) {
    envchange(env::Database, new_db, old_db);
}

void TokenSink::transaction(TxEvent e) {
    if (e == TxEvent::Begin) {
        tx_.descriptor = tx_.next++;
        envchange_bytes(env::BeginTran, descriptor_bytes(tx_.descriptor), {});
        return;
    }
    const Bytes old = descriptor_bytes(tx_.descriptor);
    tx_.descriptor = 0;
    envchange_bytes(e == TxEvent::Commit ? env::CommitTran : env::RollbackTran, {}, old);
}

void TokenSink::return_status(std::int32_t status) {
    flush_pending(true);
    status_sent_ = true;
    if (!writable())
        return;
    encode_returnstatus(out_, status);
    after_token();
}

void TokenSink::return_value(const Param& p) {
    flush_pending(true);
    if (!writable())
        return;
    std::uint16_t ordinal = 0;
    for (std::size_t i = 0; i < param_names_.size(); ++i) {
        if (same_name(param_names_[i], p.name)) {
            ordinal = static_cast<std::uint16_t>(i);
            break;
        }
    }
    Writer one;
    try {
        encode_returnvalue(one, ordinal, p, wire_type(p.type));
    } catch (const ConversionError& e) {
        message(Message{e.number(), 1, 16, e.what(), "", 1});
        return;
    }
    out_.raw(one.bytes());
    after_token();
}

void TokenSink::envchange(std::uint8_t type, std::string_view new_value,
                          std::string_view old_value) {
    flush_pending(true);
    if (!writable())
        return;
    encode_envchange(out_, type, new_value, old_value);
    after_token();
}

void TokenSink::envchange_bytes(std::uint8_t type, std::span<const std::uint8_t> new_value,
                                std::span<const std::uint8_t> old_value) {
    flush_pending(true);
    if (!writable())
        return;
    encode_envchange_bytes(out_, type, new_value, old_value);
    after_token();
}

void TokenSink::loginack(std::uint32_t tds_version) {
    flush_pending(true);
    // SQL Server 2022, 16.0.1000.
    encode_loginack(out_, tds_version, "Microsoft SQL Server", 0x100003E8);
}

void TokenSink::end_procedure() {
    flush_pending(true);
    pending_ =
        PendingDone{token::DoneProc, static_cast<std::uint16_t>(error_seen_ ? done::Error : 0),
                    curcmd::Execute, 0};
    in_result_ = false;
    error_seen_ = false;
    error_since_done_ = false;
    status_sent_ = false;
}

void TokenSink::flush() {
    if (!writable())
        return;
    framer_.append(out_.bytes());
    out_.clear();
    Bytes packets = framer_.take_all_but_final();
    if (!packets.empty())
        output_(std::move(packets));
}

void TokenSink::finish() {
    if (cancelled_) {
        pending_.reset();
        encode_done(out_, token::Done, done::Attn, curcmd::None, 0);
    } else {
        if (!pending_)
            pending_ = PendingDone{token::Done,
                                   static_cast<std::uint16_t>(error_since_done_ ? done::Error : 0),
                                   curcmd::None, 0};
        flush_pending(false);
    }
    framer_.append(out_.bytes());
    out_.clear();
    output_(framer_.take_final());
    in_result_ = false;
    error_seen_ = error_since_done_ = status_sent_ = false;
}

} // namespace standin::tds
