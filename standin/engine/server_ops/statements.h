// The server statements that no data engine has: BACKUP DATABASE, RESTORE FILELISTONLY,
// RESTORE HEADERONLY, RESTORE DATABASE, ALTER DATABASE ... SET SINGLE_USER / MULTI_USER and
// sp_addumpdevice (also guarded by IF NOT EXISTS over sys.backup_devices).
#pragma once

#include "base/tokenizer.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace standin::server_ops {

// A name or text as written: a literal (identifier or string, escapes undone) or a
// parameter (@p) whose value is bound when the statement runs.
struct Arg {
    std::string text; // the value, or the parameter's name with its "@"
    bool is_variable = false;
    bool operator==(const Arg&) const = default;
};

// TO DISK = N'path' / FROM DISK = N'path', or a registered device by its logical name.
struct Device {
    bool is_disk = true;
    Arg name; // the path for DISK, else the logical device name
    bool operator==(const Device&) const = default;
};

struct BackupDatabase {
    Arg database;
    Device device;
    bool init = false;   // INIT: overwrite the sets in the file
    bool format = false; // FORMAT: write a new media header (overwrites too)
    bool copy_only = false; // COPY_ONLY: outside the sequence of the site's backups
    std::optional<Arg> name;
    std::optional<int> stats; // STATS [= n]: report every n percent
};

struct RestoreFileListOnly {
    Device device;
    int file = 1;
};

struct RestoreHeaderOnly {
    Device device;
    std::optional<int> file; // FILE = n: that set alone
};

struct Move {
    Arg logical;
    Arg physical;
    bool operator==(const Move&) const = default;
};

struct RestoreDatabase {
    Arg database;
    Device device;
    int file = 1;
    std::vector<Move> moves;
    bool replace = false;
    bool norecovery = false;
    std::optional<int> stats;
};

// ALTER DATABASE ... SET SINGLE_USER / MULTI_USER, or SET READ_ONLY / READ_WRITE.
struct AlterUserAccess {
    Arg database;
    bool single_user = true;         // SINGLE_USER, else MULTI_USER
    std::optional<bool> read_only;   // set: READ_ONLY (true) or READ_WRITE; single_user unused
    bool rollback_immediate = false; // WITH ROLLBACK IMMEDIATE
};

struct AddDumpDevice {
    std::optional<Arg> devtype;
    std::optional<Arg> logicalname;
    std::optional<Arg> physicalname;
    // IF NOT EXISTS (SELECT ... FROM sys.backup_devices WHERE column = value)
    struct Unless {
        std::string column; // "name" or "physical_name", lower case
        Arg value;
    };
    std::optional<Unless> unless_exists;
};

using ServerStatement = std::variant<BackupDatabase, RestoreFileListOnly, RestoreHeaderOnly,
                                     RestoreDatabase, AlterUserAccess, AddDumpDevice>;

struct ParsedStatement {
    ServerStatement statement;
    std::size_t end = 0;        // offset of what follows the statement and its ";"
    std::size_t next_token = 0; // index of the first token after it
    std::string next_shown;     // that token as a message would echo it
};

// Recognises a server statement at the start of sql (blanks and comments skipped).
// nullopt when sql starts with anything else; OpError (102 "Incorrect syntax near ...")
// when it starts like one of them but is not well formed.
std::optional<ParsedStatement> parse_server_statement(std::string_view sql);
// The same over the tokens [begin, end) of a batch the engine has split.
std::optional<ParsedStatement> parse_server_statement(const std::vector<Token>& tokens,
                                                      std::size_t begin, std::size_t end);

} // namespace standin::server_ops
