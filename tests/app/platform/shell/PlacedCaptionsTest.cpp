#include "platform/shell/PlacedCaptions.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A window drawn for a font lower than the one it shows: every caption takes its height,
// what stood below moves down by as much, keeping its gap, and the fixed window grows.
TEST(FitPlacedCaptions, CaptionsTakeTheirHeightAndPushWhatStandsBelow) {
    QWidget window;
    auto* option = new QCheckBox(QStringLiteral("Cada día"), &window);
    option->setGeometry(8, 8, 200, 10);
    auto* beside = new QLabel(QStringLiteral("Inicio"), &window);
    beside->setGeometry(220, 8, 100, 10);
    auto* button = new QPushButton(QStringLiteral("Aceptar"), &window);
    button->setGeometry(8, 22, 200, 10);
    window.setFixedSize(330, 40);

    FitPlacedCaptions(&window);

    for (QWidget* caption : std::initializer_list<QWidget*>{option, beside, button})
        EXPECT_GE(caption->height(), caption->sizeHint().height()) << caption->metaObject()->className();
    EXPECT_EQ(option->y(), 8);
    EXPECT_EQ(beside->y(), 8) << "beside the option: not pushed";
    EXPECT_EQ(button->y(), option->geometry().bottom() + 1 + 4) << "the gap of 4 stays";
    EXPECT_GE(window.height(), button->geometry().bottom() + 1 + 8) << "the margin below stays";
    EXPECT_EQ(window.minimumHeight(), window.maximumHeight()) << "still a fixed size";
}

}  // namespace
