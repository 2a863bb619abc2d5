// main() of the application's window tests: a QApplication on the offscreen platform,
// so tests run without a display and never wait for a person.
#include "app/LaptopScreen.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    UseLaptopScreen();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
