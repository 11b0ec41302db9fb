// A session: one client connection's state (current database, options, transaction)
// over its own SQLite connection.
#pragma once

#include "translation/batch.h"
#include "catalogue/catalog.h"
#include "engine.h"
#include "extension.h"
#include "catalogue/languages.h"
#include "catalogue/logins.h"
#include "base/sqlite_db.h"
#include "translation/translate.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace standin {

struct DdlPlan;

class EngineImpl;

class SessionImpl final : public Session, public TranslateEnv {
public:
    SessionImpl(EngineImpl& engine, std::int32_t spid, const DatabaseInfo& db, Peer* peer);
    ~SessionImpl() override;

    // Session
    std::int32_t spid() const override { return ctx_.spid; }
    std::string database() const override { return db_.name; }
    bool in_transaction() const override { return ctx_.trancount > 0; }
    bool take_doomed() override { return std::exchange(doomed_, false); }
    std::string language() const override { return ctx_.language; }
    void execute(std::string_view sql, const std::vector<Param>& params, ResultSink& sink) override;
    void call(std::string_view procedure, const std::vector<Param>& params,
              ResultSink& sink) override;
    void begin_transaction(ResultSink& sink) override;
    void commit_transaction(ResultSink& sink) override;
    void rollback_transaction(ResultSink& sink) override;

    // TranslateEnv
    std::optional<std::string> schema_for(std::string_view database) override;
    std::optional<TableInfo> table(std::string_view schema, std::string_view name) override;
    std::optional<std::string> catalog_view(std::string_view database, std::string_view schema,
                                            std::string_view view) override;
    std::optional<TypeInfo> variable_type(std::string_view name) const override;
    bool identity_insert(std::string_view table) const override;
    std::string current_database() const override { return db_.name; }
    std::string login_name() const override { return login_->name; }
    bool shuffled() const override;
    bool varchar_words(std::string_view schema) override;
    std::optional<std::int32_t> database_id(std::string_view name) const override;

    // For the statement handlers and procedures.
    EngineImpl& engine() { return engine_; }
    const Login& login() const { return *login_; }
    void set_login(const Login& login);
    // SET LANGUAGE: the messages, @@LANGUAGE and the date order that follow.
    void set_language(const Language& language);
    const DatabaseInfo& database_info() const { return db_; }
    sqlite3* connection() const { return conn_.get(); }
    Peer* peer() const { return peer_; }
    DateOrder date_order() const { return ctx_.order; }
    // Sends one result set and its done().
    void send_result(const std::vector<Column>& cols, const std::vector<std::vector<Value>>& rows,
                     ResultSink& sink);
    // Ends an open transaction by rolling it back (reported through the sink when given).
    void rollback_all(ResultSink* sink);
    // Switches to another database, as USE does.
    void use_database(const std::string& name, ResultSink& sink);
    // The database a system procedure works on: the one its name gives ([db].sys.sp_x),
    // else the current one.
    std::string procedure_database() const {
        return procedure_database_.empty() ? db_.name : procedure_database_;
    }

private:
    bool run_list(const std::vector<Statement>& list, ResultSink& sink);
    bool run(const Statement& s, ResultSink& sink);
    void run_simple(std::size_t b, std::size_t e, ResultSink& sink);
    bool report(const SqlError& e, int line, ResultSink& sink);

    // Transactions.
    void begin(ResultSink& sink);
    void commit(ResultSink& sink);
    void rollback(ResultSink& sink);
    void implicit_begin(ResultSink& sink);

    // Statements the session runs itself.
    void set_option(std::size_t b, std::size_t e, ResultSink& sink);
    void declare(std::size_t b, std::size_t e, ResultSink& sink);
    void exec_procedure(std::size_t b, std::size_t e, ResultSink& sink);
    void create_database(std::size_t b, std::size_t e, ResultSink& sink);
    void drop_database(std::size_t b, std::size_t e, ResultSink& sink);
    void run_ddl(std::size_t b, std::size_t e, ResultSink& sink);
    void remake_triggers_after(DdlPlan& plan);
    void create_trigger(std::size_t b, std::size_t e, ResultSink& sink);
    void drop_trigger(std::size_t b, std::size_t e, ResultSink& sink);

    // T-SQL triggers (triggers.cpp).
    struct TriggerBody {
        std::string name, text;
    };
    bool has_triggers_table();
    // The triggers a statement of this kind ('I', 'U', 'D') on the table fires; none while a
    // trigger runs (triggers do not nest here).
    std::vector<TriggerBody> triggers_for(const std::string& table, char event);
    void prepare_capture(const TableInfo& info);
    void run_trigger_body(const TriggerBody& body, const TableInfo& info, ResultSink& sink);
    // One statement that fires triggers: its rows caught while it runs, then the triggers
    // fired; the statement undone with them when one fails.
    class TriggerRun {
    public:
        TriggerRun(SessionImpl& s, const TableInfo& info, char event,
                   std::vector<TriggerBody> bodies);
        ~TriggerRun();
        TriggerRun(const TriggerRun&) = delete;
        TriggerRun& operator=(const TriggerRun&) = delete;
        void fire(ResultSink& sink);

    private:
        SessionImpl& s_;
        const TableInfo& info_;
        char event_;
        std::vector<TriggerBody> bodies_;
        bool own_savepoint_ = false;
    };
    static void capturing_function(sqlite3_context* c, int n, sqlite3_value** v);

    // Data statements through SQLite.
    void run_dml(std::size_t b, std::size_t e, ResultSink& sink);
    // SELECT @v = expr, ... [FROM ...]: the variables take the last row's values.
    bool is_assignment_select(std::size_t b, std::size_t e) const;
    void assign_from_select(std::size_t b, std::size_t e, ResultSink& sink);
    bool eval_condition(std::size_t b, std::size_t e);
    Value eval_scalar(const std::string& sql);
    void bind_all(sqlite3_stmt* s);
    void stream(sqlite3_stmt* s, const Translated& tr, ResultSink& sink);
    int first_step(sqlite3_stmt* s);
    void refresh_snapshot();
    SqlError sqlite_error(int rc, const std::string& msg, const Translated* tr, bool update);
    void exec_internal(const std::string& sql, const Translated* tr = nullptr);
    void detach_all();
    void open_connection();
    // SQLite's authorizer: refuses a write into a read-only database (3906).
    static int authorize(void* self, int action, const char* a, const char* b, const char* schema,
                         const char* trigger);
    void done(std::int64_t count, ResultSink& sink);

    EngineImpl& engine_;
    const Login* login_;
    DatabaseInfo db_;
    Peer* peer_;
    ConnContext ctx_;
    Db conn_;
    const std::vector<Token>* tokens_ = nullptr;
    const std::vector<Param>* params_ = nullptr;
    struct Variable {
        TypeInfo type;
        Value value;
    };
    std::map<std::string, Variable> vars_; // the batch's DECLAREd variables, lower-case names
    std::string procedure_database_;       // while a procedure named with a database runs
    std::map<std::string, std::string> attached_; // database name -> SQLite schema
    std::set<std::string> views_made_;
    std::set<std::string> savepoints_; // SAVE TRAN names of the open transaction, lower case
    bool nocount_ = false;
    bool xact_abort_ = false;
    bool doomed_ = false; // see Session::take_doomed
    bool implicit_transactions_ = false;
    char capturing_ = 0;  // the statement kind whose rows the catchers keep, 0 for none
    bool firing_ = false; // a trigger's body is running
    std::map<std::string, std::int64_t> capture_made_; // table, lower case -> schema version
    std::string identity_insert_;

    // Repeated statements skip the translation and SQLite's compilation: the program sends
    // the same texts row after row.
    static constexpr std::size_t kCachedTextLimit = 16384; // longer texts are one-offs
    struct Parsed {
        std::vector<Token> tokens;
        std::vector<Statement> statements;
    };
    struct Cached {
        Translated tr;
        Stmt stmt;
        std::int64_t schema_version = -1;
    };
    std::map<std::string, std::shared_ptr<const Parsed>> parsed_;
    std::map<std::string, Cached> cached_;
    std::uint64_t cached_catalog_updates_ = 0; // the catalogue's updates when cached_ was valid
    struct Known {
        std::optional<TableInfo> info;
        std::int64_t schema_version = -1;
    };
    std::map<std::string, Known> tables_; // "schema.name", lower case
    Stmt schema_version_stmt_;
    std::int64_t schema_version();
    std::string cache_key(std::size_t b, std::size_t e) const;
    std::string_view batch_text_;
};

} // namespace standin
