// A consistent image of a live SQLite database, for a backup to copy from. Where the
// database's file alone holds all of it (its write-ahead log checkpointed into it and
// empty), the image is that file itself, held still by a read transaction for as long as
// the image lives: the backup then copies the pages once. Otherwise (sessions reading or
// writing would not let the log be emptied) it is a copy in a temporary file, taken with
// SQLite's online backup so that sessions writing meanwhile do not tear it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>

struct sqlite3;

namespace standin::server_ops {

class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DatabaseImage {
public:
    // The database file at source held still, or copied into a new file in folder.
    // Throws ImageError.
    static DatabaseImage capture(const std::filesystem::path& source,
                                 const std::filesystem::path& folder);
    ~DatabaseImage(); // ends the read transaction, or removes the copy
    DatabaseImage(DatabaseImage&& other) noexcept;
    DatabaseImage& operator=(DatabaseImage&&) = delete;
    DatabaseImage(const DatabaseImage&) = delete;
    DatabaseImage& operator=(const DatabaseImage&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::uint64_t size() const;
    bool is_copy() const { return m_pin == nullptr; } // a temporary file of its own

private:
    DatabaseImage(std::filesystem::path path, sqlite3* pin) : m_path(std::move(path)), m_pin(pin) {}
    std::filesystem::path m_path;
    sqlite3* m_pin = nullptr; // the connection whose read transaction holds m_path still
};

} // namespace standin::server_ops
