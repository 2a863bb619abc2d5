// main() of the user field peer tests: a QApplication on the offscreen platform. Started
// with "--field-change <connection string> <add|drop> <table> <field> <data folder>" it
// is instead the installation a kill test cuts off.
#include "app/LaptopScreen.h"
#include "app/records/fields/peer/FieldChangeChild.h"

#include <QApplication>

#include <cstring>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    UseLaptopScreen();
    QApplication app(argc, argv);
    if (argc == 7 && std::strcmp(argv[1], "--field-change") == 0)
        return FieldChangeChild(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]),
                                QString::fromUtf8(argv[5]), QString::fromUtf8(argv[6]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
