/*
 * Draws the splash logo in code and shows it as a borderless window that stays on top of other
 * windows. The window is sized to the logo and centred on the primary screen. It paints the logo
 * with its alpha intact, so only the rounded card is visible. A left click opens the maker's page.
 * The global FormSplash pointer is cleared when the window it names is destroyed.
 */
#include "shell/UnitFormSplash.h"

#include "shell/MakerSite.h"
#include "platform/shell/OutsideProgram.h"
#include "ui_FormSplash.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

// Set elsewhere; the destructor resets it only if it still names the window being destroyed.
TFormSplash* FormSplash = nullptr;

namespace {
// The logo: a rounded card with the product's name, transparent outside the card.
QPixmap splashPicture()
{
    QPixmap picture(480, 300);
    // Without the transparent fill, the corners outside the rounded card would hold undefined
    // pixels.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // An 8-pixel margin on each side: 480 − 2·8 = 464 wide, 300 − 2·8 = 284 high, with corners of
    // radius 24.
    card.addRoundedRect(QRectF(8, 8, 464, 284), 24, 24);
    // A vertical gradient over the full 300-pixel height, lighter blue at the top and darker at
    // the bottom.
    QLinearGradient shade(0, 0, 0, 300);
    shade.setColorAt(0, QColor(36, 99, 173));
    shade.setColorAt(1, QColor(17, 52, 102));
    painter.fillPath(card, shade);
    painter.setPen(QColor(255, 255, 255));
    QFont title = painter.font();
    title.setPointSize(40);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(0, 70, 480, 90), Qt::AlignCenter, QStringLiteral("Plandora"));
    // The subtitle starts from the bold 40-point title font, so bold has to be turned off again.
    QFont subtitle = painter.font();
    subtitle.setPointSize(12);
    subtitle.setBold(false);
    painter.setFont(subtitle);
    painter.setPen(QColor(205, 230, 247));
    painter.drawText(QRect(0, 170, 480, 40), Qt::AlignCenter,
                     QStringLiteral("Contactos y agenda"));
    return picture;
}
}  // namespace

TFormSplash::TFormSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ui_(std::make_unique<Ui::TFormSplash>())
{
    ui_->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    ui_->ImageLogo->setPixmap(splashPicture());
    // The window takes the pixmap's 480×300 size, so the painted logo fills it exactly.
    setFixedSize(ui_->ImageLogo->pixmap().size());
    // primaryScreen can be null, for example with no screen attached. The window then stays where
    // it was placed.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TFormSplash::~TFormSplash()
{
    if (FormSplash == this)
        FormSplash = nullptr;
}

void TFormSplash::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Source mode copies each pixel's alpha as it is instead of blending it over what was there,
    // so the translucent background keeps the card's transparent corners.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(0, 0, ui_->ImageLogo->pixmap());
}

void TFormSplash::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a release of the left button opens the page; other buttons do nothing.
    if (event->button() == Qt::LeftButton)
        OpenLinkSaid(MakerPage(), QCoreApplication::instance());
}
