// The data tests run with a QCoreApplication, as the program does: Qt's SQL drivers
// are plugins that expect one.
#include <QCoreApplication>

#include "app/QtPrinters.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
