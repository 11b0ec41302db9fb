// A consistent copy of a live SQLite database in a temporary file, taken with SQLite's
// online backup so that sessions writing to the database meanwhile do not tear it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>

namespace standin::server_ops {

class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DatabaseImage {
public:
    // Copies the database file at source into a new file in folder. Throws ImageError.
    static DatabaseImage capture(const std::filesystem::path& source,
                                 const std::filesystem::path& folder);
    ~DatabaseImage(); // removes the file
    DatabaseImage(DatabaseImage&& other) noexcept;
    DatabaseImage& operator=(DatabaseImage&&) = delete;
    DatabaseImage(const DatabaseImage&) = delete;
    DatabaseImage& operator=(const DatabaseImage&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::uint64_t size() const;

private:
    explicit DatabaseImage(std::filesystem::path path) : m_path(std::move(path)) {}
    std::filesystem::path m_path;
};

} // namespace standin::server_ops
