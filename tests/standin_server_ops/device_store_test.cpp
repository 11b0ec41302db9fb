#include "device_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace standin::server_ops {
namespace {

namespace fs = std::filesystem;

TEST(DeviceStore, DevicesOutliveTheStoreThatAddedThem) {
    const fs::path dir = fs::temp_directory_path() / ("device_store_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "catalog.sqlite";
    {
        DeviceStore store(file);
        EXPECT_TRUE(store.list().empty());
        store.add({R"(C:\T\RIAPERTURA.Bak)", R"(C:\T\RIAPERTURA.Bak)"});
        store.add({"l'altro", "/b/x.bak"});
    }
    DeviceStore again(file);
    EXPECT_EQ(again.list(),
              (std::vector<BackupDevice>{{R"(C:\T\RIAPERTURA.Bak)", R"(C:\T\RIAPERTURA.Bak)"},
                                         {"l'altro", "/b/x.bak"}}));
    fs::remove_all(dir);
}

} // namespace
} // namespace standin::server_ops
