#include "messages.h"
#include "os_error.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace standin::server_ops {
namespace {

TEST(Messages, NumbersSeveritiesAndTexts) {
    struct Case {
        Message m;
        std::int32_t number;
        std::uint8_t severity;
        const char* text;
    };
    const Case cases[] = {
        {percent_processed(10), 3211, 10, "10 percent processed."},
        {pages_processed(544, "ACME#2023", "ACME#2023", 2), 4035, 10,
         "Processed 544 pages for database 'ACME#2023', file 'ACME#2023' on file 2."},
        {successfully_processed(Operation::BackupDatabase, 546, 0.019), 3014, 10,
         "BACKUP DATABASE successfully processed 546 pages in 0.019 seconds (224.507 MB/sec)."},
        {successfully_processed(Operation::RestoreDatabase, 128, 0.0), 3014, 10,
         "RESTORE DATABASE successfully processed 128 pages in 0.001 seconds (1000.000 MB/sec)."},
        {terminating_abnormally(Operation::RestoreFileList), 3013, 16,
         "RESTORE FILELIST is terminating abnormally."},
        {cannot_open_device(R"(C:\No\RIAPERTURA.bak)",
                            "3(The system cannot find the path specified.)"),
         3201, 16,
         R"(Cannot open backup device 'C:\No\RIAPERTURA.bak'. Operating system error )"
         "3(The system cannot find the path specified.)."},
        {single_user_in_use("ACME#2023"), 924, 14,
         "Database 'ACME#2023' is already open and can only have one user at a time."},
        {logical_file_not_in_database("X_Log", "ACME#2024"), 3234, 16,
         "Logical file 'X_Log' is not part of database 'ACME#2024'. Use RESTORE FILELISTONLY to "
         "list the logical file names."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.m.number, c.number) << c.text;
        EXPECT_EQ(c.m.severity, c.severity) << c.text;
        EXPECT_EQ(c.m.text, c.text);
        EXPECT_EQ(c.m.is_error(), c.severity > 10) << c.text;
    }
}

TEST(Messages, OperatingSystemErrorsInWindowsTerms) {
    namespace fs = std::filesystem;
    const fs::path here = fs::temp_directory_path();
    const std::error_code missing(ENOENT, std::generic_category());
    EXPECT_EQ(windows_os_error(missing, here / "nofile.bak"),
              "2(The system cannot find the file specified.)");
    EXPECT_EQ(windows_os_error(missing, here / "no-such-folder-x9" / "f.bak"),
              "3(The system cannot find the path specified.)");
    EXPECT_EQ(windows_os_error({EACCES, std::generic_category()}, here / "f"),
              "5(Access is denied.)");
}

} // namespace
} // namespace standin::server_ops
