// main() of the record peer tests: a QApplication on the offscreen platform. Started with
// "--two-users-client <connection string> <name> <count>" it is instead one of the two
// programs a test runs against the same server at the same time.
#include "app/LaptopScreen.h"
#include "peer/TwoUsersClient.h"

#include <QApplication>

#include <cstring>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    UseLaptopScreen();
    QApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--two-users-client") == 0)
        return TwoUsersClient(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), std::atoi(argv[4]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
