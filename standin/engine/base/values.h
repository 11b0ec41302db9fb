// The values, columns and messages the engine works in, and the sink a request's results go
// to. The boundary (engine.h) hands them to the protocol layer; every part of the engine
// below it speaks them without knowing of sessions or of the engine as a whole.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace standin {

enum class SqlType : std::uint8_t {
    Int, SmallInt, TinyInt, BigInt, Bit,
    Float, Real, Money, SmallMoney, Decimal,
    Char, VarChar, NChar, NVarChar, Text, NText,
    Binary, VarBinary,
    DateTime, SmallDateTime, Date, Time, DateTime2,
    UniqueIdentifier, // its value is the text form, "6F9619FF-8B86-D011-B42D-00C04FC964FF"
    Numeric,          // decimal under its other name: the same values, its own TYPE_INFO
};

struct TypeInfo {
    SqlType type = SqlType::NVarChar;
    int length = 0;    // characters (char types) or bytes (binary); -1 for (max)
    int precision = 0; // decimal/numeric
    int scale = 0;     // decimal/numeric; fractional second digits of time/datetime2
};

// A value as the engine holds it: SQLite's storage classes. Text is UTF-8. Dates and
// times are ISO text: "YYYY-MM-DD HH:MM:SS.fff" (datetime, smalldatetime, datetime2 with
// its own digits), "YYYY-MM-DD" (date), "HH:MM:SS.fffffff" (time). Bit is 0/1.
using Null = std::monostate;
using Blob = std::vector<std::uint8_t>;
using Value = std::variant<Null, std::int64_t, double, std::string, Blob>;

struct Column {
    std::string name;
    TypeInfo type;
    bool nullable = true;
};

// A parameter of a parameterised statement (sp_executesql, sp_prepexec, a procedure
// called by RPC). The name carries its "@"; an unnamed RPC parameter has an empty name.
struct Param {
    std::string name;
    TypeInfo type;
    Value value;
    bool output = false;
};

// An ERROR (severity above 10) or INFO token.
struct Message {
    std::int32_t number = 0;
    std::uint8_t state = 1;
    std::uint8_t severity = 0;
    std::string text;
    std::string procedure;
    std::int32_t line = 1;
    bool is_error() const { return severity > 10; }
};

enum class TxEvent { Begin, Commit, Rollback };

// Everything a request produces, in order. The protocol layer turns each call into
// tokens: columns() into COLMETADATA, row() into ROW, done() into DONE/DONEINPROC (it
// sets DONE_MORE itself), message() into ERROR/INFO, and so on.
class ResultSink {
public:
    virtual ~ResultSink() = default;
    virtual void columns(const std::vector<Column>& cols) = 0; // starts a result set
    virtual void row(const std::vector<Value>& values) = 0;
    // Ends one statement. count < 0: no row count (DONE_COUNT clear).
    virtual void done(std::int64_t count, bool error) = 0;
    virtual void message(const Message& m) = 0;
    virtual void database_changed(const std::string& old_db, const std::string& new_db) = 0;
    virtual void transaction(TxEvent e) = 0;            // ENVCHANGE 8, 9, 10
    virtual void return_status(std::int32_t status) = 0; // RETURNSTATUS of a procedure
    virtual void return_value(const Param& p) = 0;       // RETURNVALUE of an OUTPUT parameter
    virtual bool cancelled() const = 0;                  // an attention has arrived
    // Sends what the reply holds so far, before the statement ends: SQL Server sends the
    // progress messages of a backup or restore as they happen.
    virtual void flush() {}
};

// A sink that hands everything on to another; a subclass changes what it needs to (the
// messages' line, their language).
class ForwardingSink : public ResultSink {
public:
    explicit ForwardingSink(ResultSink& out) : out_(out) {}
    void columns(const std::vector<Column>& cols) override { out_.columns(cols); }
    void row(const std::vector<Value>& values) override { out_.row(values); }
    void done(std::int64_t count, bool error) override { out_.done(count, error); }
    void message(const Message& m) override { out_.message(m); }
    void database_changed(const std::string& old_db, const std::string& new_db) override {
        out_.database_changed(old_db, new_db);
    }
    void transaction(TxEvent e) override { out_.transaction(e); }
    void return_status(std::int32_t status) override { out_.return_status(status); }
    void return_value(const Param& p) override { out_.return_value(p); }
    bool cancelled() const override { return out_.cancelled(); }
    void flush() override { out_.flush(); }

protected:
    ResultSink& out_;
};

} // namespace standin
