/*
 * Builds the ribbon command bar from Qt widgets: a Ribbon holds a quick access toolbar, a menu
 * button, a tab bar and a stack of RibbonTab pages inside a scrolling RibbonStrip. Each tab lays
 * out RibbonGroups left to right with separators between them. On every resize, fitGroups
 * collapses groups from the right into single buttons that drop their commands down in a popup,
 * until the row fits. Switching tabs goes through the tab bar's currentChanged, which keeps
 * current_ and the page in step and emits TabChanging. A tab's index in the page stack is used as
 * its index in the tab bar, so tabs are added to both together.
 */
#include "platform/shell/Ribbon.h"

#include "platform/shell/CommandBarFocus.h"
#include "platform/shell/CommandIcons.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A caption of several words goes on two lines, broken at the space nearest its middle,
// as ribbons show them; the style would otherwise elide the middle of a long caption.
QString TwoLineCaption(const QString& caption) {
    const int middle = int(caption.size()) / 2;
    // With 'Nueva cita recurrente' (21 characters, middle 10), the spaces sit at 5 and 10, and the
    // one at 10 becomes the line break. On a tie the first space wins, since only a strictly
    // closer one replaces it. A caption without spaces comes back unchanged.
    int best = -1;
    for (int at = caption.indexOf(u' '); at >= 0; at = caption.indexOf(u' ', at + 1))
        if (best < 0 || qAbs(at - middle) < qAbs(best - middle)) best = at;
    if (best < 0) return caption;
    QString lines = caption;
    lines[best] = u'\n';
    return lines;
}

// An icon that has no picture of the large size is drawn smaller, which lifts its caption
// above the others in the row: its pictures are centred on a canvas of the large size.
// (A theme's SVG picture is drawn at any size, whatever size its folder is named for.)
QIcon PaddedIcon(const QIcon& icon, const QSize& size, qreal ratio) {
    // A null icon, or one whose pixmap at this size already measures `size` in device-independent
    // pixels, is used as it is.
    if (icon.isNull() || icon.pixmap(size, ratio).deviceIndependentSize().toSize() == size) return icon;
    QIcon padded;
    // Each of the four modes is padded separately, so the disabled, active and selected pictures
    // stay aligned with the normal one.
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
        const QPixmap picture = icon.pixmap(size, ratio, mode);
        // The canvas holds size×ratio physical pixels and carries the ratio, so at ratio 2 a 32×32
        // size gets a 64×64 canvas that draws as 32×32.
        QPixmap canvas(size * ratio);
        canvas.setDevicePixelRatio(ratio);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        const QSizeF drawn = picture.deviceIndependentSize();
        // The offset is in device-independent pixels: a 24×24 picture on a 32×32 canvas lands at
        // (4, 4).
        painter.drawPixmap(QPointF((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2), picture);
        painter.end();
        padded.addPixmap(canvas, mode);
    }
    return padded;
}

class RibbonButton : public QToolButton {
public:
    using QToolButton::QToolButton;

    QSize sizeHint() const override {
        QStyleOptionToolButton option = CaptionOption();
        const QSize text = fontMetrics().size(Qt::TextShowMnemonic, option.text);
        // The size is measured from the same option that paintEvent draws, so the two-line caption
        // and the padded icon are what gets sized. The content gets the wider of icon and text
        // plus 4, and icon over text plus 6; the style then adds its own button margins.
        const QSize content(qMax(option.iconSize.width(), text.width()) + 4,
                            option.iconSize.height() + text.height() + 4 + 2);
        return style()->sizeFromContents(QStyle::CT_ToolButton, &option, content, this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        painter.drawComplexControl(QStyle::CC_ToolButton, CaptionOption());
    }

private:
    // Sizing and painting both build their option here, so a changed caption or icon shows at the
    // next size query and repaint without any stored state.
    QStyleOptionToolButton CaptionOption() const {
        QStyleOptionToolButton option;
        initStyleOption(&option);
        option.text = TwoLineCaption(text());
        option.icon = PaddedIcon(option.icon, option.iconSize, devicePixelRatio());
        return option;
    }
};

// The strip that shows the active page. Its groups are never squeezed: in a window narrower
// than the page the strip scrolls sideways, and grows by the scroll bar's height meanwhile,
// so no button loses the bottom of its caption. It follows the page's height as captions
// change (a translation into a script of taller glyphs, a caption that takes two lines).
class RibbonStrip : public QScrollArea {
public:
    explicit RibbonStrip(QWidget* parent) : QScrollArea(parent) {
        setObjectName(QStringLiteral("dxRibbonStrip"));
        // With a resizable widget, the page follows the viewport's size and scrolls only when the
        // viewport is narrower than the page's minimum size.
        setWidgetResizable(true);
        setFrameShape(QFrame::StyledPanel);
        // There is no vertical scrolling: Height reserves the page's full height instead.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Showing or hiding the horizontal bar changes Height, so eventFilter asks the layout for
        // the geometry again.
        horizontalScrollBar()->installEventFilter(this);
        viewport()->installEventFilter(this);   // the page asks its parent, the viewport, for room
    }

    QSize sizeHint() const override {
        const QSize content = widget() ? widget()->sizeHint() : QSize();
        return {content.width() + 2 * frameWidth(), Height(content)};
    }
    // Narrow enough for any window: room for the scroll bar's arrows and a little of it.
    QSize minimumSizeHint() const override {
        return {horizontalScrollBar()->sizeHint().width() * 3, Height(widget() ? widget()->sizeHint() : QSize())};
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((watched == horizontalScrollBar() && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) ||
            (watched == viewport() && event->type() == QEvent::LayoutRequest))
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }

private:
    // isVisibleTo(this) counts the bar as shown even before the strip itself is visible, so the
    // first size hint already includes the bar when it is needed.
    int Height(const QSize& content) const {
        const QScrollBar* bar = horizontalScrollBar();
        return content.height() + 2 * frameWidth() + (bar->isVisibleTo(this) ? bar->sizeHint().height() : 0);
    }
};

}  // namespace

// Stacks, top to bottom, the commands body with stretch 1, a hidden collapsed button that takes
// the body's place, and the caption label. SetCollapsed moves the body between this column and the
// popup dropDown_, and the buttons stay children of body_ throughout.
RibbonGroup::RibbonGroup(const QString& objectName, const QString& caption, QWidget* parent)
    : QFrame(parent) {
    setObjectName(objectName);
    setFrameShape(QFrame::NoFrame);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 2, 4, 2);
    column->setSpacing(2);
    body_ = new QWidget(this);
    body_->setObjectName(objectName + QStringLiteral("Commands"));
    buttons_ = new QHBoxLayout(body_);
    buttons_->setContentsMargins(0, 0, 0, 0);
    buttons_->setSpacing(2);
    column->addWidget(body_, 1);

    collapsedButton_ = new RibbonButton(this);
    collapsedButton_->setObjectName(objectName + QStringLiteral("Collapsed"));
    collapsedButton_->setText(caption);
    collapsedButton_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    collapsedButton_->setIconSize({IconSize::Large, IconSize::Large});
    collapsedButton_->setAutoRaise(true);
    collapsedButton_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    collapsedButton_->hide();
    column->addWidget(collapsedButton_, 1);
    // A Qt::Popup frame, so it closes when the user clicks outside it.
    dropDown_ = new QFrame(this, Qt::Popup);
    dropDown_->setObjectName(objectName + QStringLiteral("DropDown"));
    dropDown_->setFrameShape(QFrame::StyledPanel);
    (new QVBoxLayout(dropDown_))->setContentsMargins(4, 2, 4, 2);
    connect(collapsedButton_, &QToolButton::clicked, this, [this] {
        // adjustSize runs first, so width() below is the popup's size for its current contents.
        dropDown_->adjustSize();
        QPoint at = collapsedButton_->mapToGlobal(QPoint(0, collapsedButton_->height()));
        if (const QScreen* screen = collapsedButton_->screen()) {
            const QRect free = screen->availableGeometry();
            // Keeps the popup's right edge on the screen's available area without going past its
            // left edge. On a 1920-wide screen starting at 0, a 300-wide popup opened at x=1800
            // moves to x=1620.
            at.setX(qBound(free.left(), at.x(), qMax(free.left(), free.right() - dropDown_->width() + 1)));
        }
        dropDown_->move(at);
        dropDown_->show();
    });

    caption_ = new QLabel(caption, this);
    caption_->setObjectName(objectName + QStringLiteral("Caption"));
    caption_->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    caption_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(caption_);
}

// A command chosen from the dropped-down group closes it, as a menu closes.
void RibbonGroup::watchClicks(QToolButton* button) {
    connect(button, &QToolButton::clicked, dropDown_, &QWidget::hide);
}

QToolButton* RibbonGroup::AddAction(QAction* action) {
    auto* button = new RibbonButton(body_);
    // The button is named after its action plus 'Button', so tests and lookups can find it by the
    // action's name.
    button->setObjectName(action->objectName() + QStringLiteral("Button"));
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize({IconSize::Large, IconSize::Large});
    button->setAutoRaise(true);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    buttons_->addWidget(button, 0, Qt::AlignTop);
    watchClicks(button);
    CommandBarFocus::Adopt(button);
    return button;
}

void RibbonGroup::addSmall(QWidget* item) {
    // Small items stack three to a column, and the fourth starts a new column appended to the row;
    // five small items in a row give a column of three and a column of two.
    if (!smallColumn_ || smallColumn_->count() == 3) {
        smallColumn_ = new QVBoxLayout;
        smallColumn_->setSpacing(1);
        buttons_->addLayout(smallColumn_);
    }
    smallColumn_->addWidget(item, 0, Qt::AlignLeft | Qt::AlignTop);
}

QToolButton* RibbonGroup::AddSmallAction(QAction* action) {
    auto* button = new QToolButton(body_);
    button->setObjectName(action->objectName() + QStringLiteral("Button"));
    button->setDefaultAction(action);
    // An action without an icon shows its text instead.
    button->setToolButtonStyle(action->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    button->setIconSize({IconSize::Small, IconSize::Small});
    button->setAutoRaise(true);
    addSmall(button);
    watchClicks(button);
    CommandBarFocus::Adopt(button);
    return button;
}

void RibbonGroup::AddWidget(QWidget* widget) {
    // Reparented into the body, so the widget moves into the popup with the buttons when the group
    // collapses.
    widget->setParent(body_);
    addSmall(widget);
    CommandBarFocus::Adopt(widget);
}

QString RibbonGroup::Caption() const { return caption_->text(); }

// Collects, in child order, the default action of each QToolButton directly under the body, large
// or small. A QToolButton added through AddWidget without a default action contributes a null
// entry.
std::vector<QAction*> RibbonGroup::Actions() const {
    std::vector<QAction*> actions;
    for (auto* button : body_->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
        actions.push_back(button->defaultAction());
    return actions;
}

void RibbonGroup::SetCollapsed(bool collapsed) {
    // A call with the state already in place returns at once, so fitGroups can call this for every
    // group on every resize.
    if (collapsed == collapsed_) return;
    collapsed_ = collapsed;
    auto* column = static_cast<QVBoxLayout*>(layout());
    if (collapsed) {
        // The collapsed button copies the caption and the icon of the first action that has one.
        collapsedButton_->setText(caption_->text());
        for (QAction* action : Actions())
            if (action && !action->icon().isNull()) {
                collapsedButton_->setIcon(action->icon());
                break;
            }
        column->removeWidget(body_);
        // Adding the body to the popup's layout reparents it to the popup; expanding puts it back
        // at the top of the column with stretch 1.
        dropDown_->layout()->addWidget(body_);
    } else {
        dropDown_->hide();
        dropDown_->layout()->removeWidget(body_);
        body_->setParent(this);
        column->insertWidget(0, body_, 1);
    }
    // setParent hides a widget, so the body is shown again explicitly.
    body_->show();
    collapsedButton_->setVisible(collapsed);
    caption_->setVisible(!collapsed);
}

int RibbonGroup::WidthExpanded() const {
    const QMargins margins = layout()->contentsMargins();
    // The width of the open group is the wider of its commands and its caption, plus the column's
    // side margins (4 + 4).
    return qMax(body_->sizeHint().width(), caption_->sizeHint().width()) + margins.left() + margins.right();
}

int RibbonGroup::WidthCollapsed() const {
    const QMargins margins = layout()->contentsMargins();
    return collapsedButton_->sizeHint().width() + margins.left() + margins.right();
}

RibbonTab::RibbonTab(const QString& objectName, QWidget* parent)
    : QWidget(parent) {
    setObjectName(objectName);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(2, 2, 2, 2);
    row_->setSpacing(0);
    // The row ends in a stretch, so groups and separators are inserted before its last item and
    // stay packed to the left.
    row_->addStretch(1);
}

RibbonGroup* RibbonTab::AddGroup(const QString& objectName, const QString& caption) {
    // From the second group on, a sunken vertical line is inserted ahead of the new group.
    if (!groups_.empty()) {
        auto* separator = new QFrame(this);
        separator->setFrameShape(QFrame::VLine);
        separator->setFrameShadow(QFrame::Sunken);
        row_->insertWidget(row_->count() - 1, separator);
    }
    auto* group = new RibbonGroup(objectName, caption, this);
    row_->insertWidget(row_->count() - 1, group);
    groups_.push_back(group);
    return group;
}

// Returns the row's width when the first `openGroups` groups are open and the rest are collapsed.
// Take two groups that are 200 and 150 wide when open and 60 when collapsed, one 2-pixel
// separator, and margins 2+2: widthWith(2) is 356 and widthWith(1) is 266. The stretch has no
// widget and adds nothing.
int RibbonTab::widthWith(size_t openGroups) const {
    const QMargins margins = row_->contentsMargins();
    int width = margins.left() + margins.right();
    for (int i = 0; i < row_->count(); ++i)
        if (QWidget* separator = row_->itemAt(i)->widget(); separator && !qobject_cast<RibbonGroup*>(separator))
            width += separator->sizeHint().width();
    for (size_t i = 0; i < groups_.size(); ++i)
        width += i < openGroups ? groups_[i]->WidthExpanded() : groups_[i]->WidthCollapsed();
    return width;
}

// The preferred width has every group open; the minimum width has every group collapsed, and below
// it the strip scrolls.
QSize RibbonTab::sizeHint() const { return {widthWith(groups_.size()), QWidget::sizeHint().height()}; }

QSize RibbonTab::minimumSizeHint() const { return {widthWith(0), QWidget::minimumSizeHint().height()}; }

void RibbonTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitGroups();
}

void RibbonTab::fitGroups() {
    size_t open = groups_.size();
    while (open > 0 && widthWith(open) > width()) --open;
    for (size_t i = 0; i < groups_.size(); ++i) groups_[i]->SetCollapsed(i >= open);
}

Ribbon::Ribbon(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dxRibbonMain"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    quickAccess_ = new QToolBar(this);
    quickAccess_->setObjectName(QStringLiteral("dxRibbonQuickAccess"));
    quickAccess_->setIconSize({IconSize::Small, IconSize::Small});
    quickAccess_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    quickAccess_->hide();   // shown once it holds a command
    quickAccess_->installEventFilter(this);
    column->addWidget(quickAccess_);

    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(0, 0, 0, 0);
    applicationMenu_ = new QMenu(this);
    applicationMenu_->setObjectName(QStringLiteral("dxBarApplicationMenu"));
    applicationButton_ = new QToolButton(this);
    applicationButton_->setObjectName(QStringLiteral("dxRibbonApplicationButton"));
    applicationButton_->setText(QStringLiteral("Archivo"));
    applicationButton_->setMenu(applicationMenu_);
    applicationButton_->setPopupMode(QToolButton::InstantPopup);
    applicationButton_->setAutoFillBackground(true);
    QPalette accent = applicationButton_->palette();
    // The menu button takes the highlight colours for its button, window and text roles, and
    // autoFillBackground makes the fill paint.
    accent.setColor(QPalette::Button, accent.color(QPalette::Highlight));
    accent.setColor(QPalette::Window, accent.color(QPalette::Highlight));
    accent.setColor(QPalette::ButtonText, accent.color(QPalette::HighlightedText));
    applicationButton_->setPalette(accent);
    applicationButton_->hide();   // shown once its menu holds a command
    applicationMenu_->installEventFilter(this);
    tabRow->addWidget(applicationButton_);
    tabBar_ = new QTabBar(this);
    tabBar_->setObjectName(QStringLiteral("dxRibbonTabBar"));
    tabBar_->setDrawBase(false);
    tabBar_->setExpanding(false);
    tabBar_->setUsesScrollButtons(false);   // the few tabs always show whole
    tabRow->addWidget(tabBar_);
    contextCaption_ = new QLabel(this);
    contextCaption_->setObjectName(QStringLiteral("dxRibbonContextCaption"));
    contextCaption_->setForegroundRole(QPalette::Highlight);
    contextCaption_->hide();
    tabRow->addWidget(contextCaption_);
    tabRow->addStretch(1);
    column->addLayout(tabRow);

    auto* strip = new RibbonStrip(this);
    // Each tab is one page of this stack, inside the strip that scrolls it.
    pages_ = new QStackedWidget(strip);
    pages_->setObjectName(QStringLiteral("dxRibbonPages"));
    strip->setWidget(pages_);
    column->addWidget(strip);
    connect(tabBar_, &QTabBar::currentChanged, this, [this](int index) {
        RibbonTab* from = current_;
        // current_ is updated before TabChanging is emitted and before the page switches; index -1
        // (no current tab) gives a null tab.
        current_ = index >= 0 ? tabs_[size_t(index)] : nullptr;
        if (from != current_) emit TabChanging(from, current_);
        pages_->setCurrentIndex(index);
    });
    // The ribbon keeps its size hint's height whatever room the window offers.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    CommandBarFocus::Install(this);
}

bool Ribbon::eventFilter(QObject* watched, QEvent* event) {
    // Watches the application menu and the quick access toolbar, and shows each only while it
    // holds at least one action.
    if (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionRemoved) {
        if (watched == applicationMenu_) applicationButton_->setVisible(!applicationMenu_->actions().isEmpty());
        if (watched == quickAccess_) quickAccess_->setVisible(!quickAccess_->actions().isEmpty());
    }
    return QWidget::eventFilter(watched, event);
}

RibbonTab* Ribbon::AddTab(const QString& objectName, const QString& caption) {
    auto* tab = new RibbonTab(objectName, pages_);
    pages_->addWidget(tab);
    tabs_.push_back(tab);
    tabBar_->addTab(caption);
    return tab;
}

void Ribbon::SetActiveTab(RibbonTab* tab) {
    const int index = pages_->indexOf(tab);
    // A tab that is not in this ribbon is ignored.
    if (index >= 0) tabBar_->setCurrentIndex(index);
}

RibbonTab* Ribbon::ActiveTab() const {
    const int index = tabBar_->currentIndex();
    return index >= 0 ? tabs_[size_t(index)] : nullptr;
}

QString Ribbon::TabCaption(int index) const { return tabBar_->tabText(index); }

void Ribbon::SetTabCaption(RibbonTab* tab, const QString& caption) {
    const int index = pages_->indexOf(tab);
    if (index >= 0) tabBar_->setTabText(index, caption);
    // The tab bar's size hint follows its captions, so the layout is told to ask for it again.
    tabBar_->updateGeometry();
}

void Ribbon::SetTabVisible(RibbonTab* tab, bool visible) {
    const int index = pages_->indexOf(tab);
    if (index < 0 || tabBar_->isTabVisible(index) == visible) return;
    tabBar_->setTabVisible(index, visible);
    tabBar_->updateGeometry();   // its width follows the tabs it shows
    // The context caption shows and hides together with its own tab.
    if (tab == contextTab_) contextCaption_->setVisible(visible);
}

bool Ribbon::IsTabVisible(RibbonTab* tab) const {
    const int index = pages_->indexOf(tab);
    return index >= 0 && tabBar_->isTabVisible(index);
}

void Ribbon::SetContext(RibbonTab* tab, const QString& caption) {
    contextTab_ = tab;
    contextCaption_->setText(caption);
    // The caption is shown only while its tab is visible; a null tab or one not in this ribbon
    // hides it, since IsTabVisible is false for them.
    contextCaption_->setVisible(IsTabVisible(tab));
}
