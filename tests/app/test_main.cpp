// The window's suites need one application object for the whole run. Listing the tests
// (which the build does, without the test environment) needs none.
#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("riapertura"));
    return RUN_ALL_TESTS();
}
