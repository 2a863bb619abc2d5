#include "records/FocusedRecordDrawing.h"

#include "platform/shell/ProgramStyle.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionViewItem>
#include <QTableView>

#include <cstdlib>

namespace {

const QColor kLightBlue(205, 230, 247);
const QString kRepainterName = QStringLiteral("FocusedRecordRepainter");
const char* const kPlainRows = "PlainRows";

bool GridHasFocus(const QAbstractItemView* grid) {
    const QWidget* focused = QApplication::focusWidget();
    return focused && (focused == grid || grid->isAncestorOf(focused));
}

// Black on the light colours the record is drawn in; white should a skin make them dark.
QColor TextOn(const QColor& background) { return background.lightness() >= 128 ? Qt::black : Qt::white; }

// The record's colour while the grid has not the focus: the button face, unless it is so
// close to the cells' colour that the record would not be seen; then a tone of the
// highlight over the cells' colour.
QColor UnfocusedRecordColor(const QPalette& palette) {
    constexpr int kSeen = 24;   // lightness steps between the record and the other rows
    const QColor face = palette.color(QPalette::Button);
    const QColor base = palette.color(QPalette::Base);
    if (std::abs(face.lightness() - base.lightness()) >= kSeen) return face;
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    const auto mix = [](int a, int b) { return (a * 7 + b * 3) / 10; };
    return QColor(mix(base.red(), highlight.red()), mix(base.green(), highlight.green()), mix(base.blue(), highlight.blue()));
}

class FocusedRecordStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* cell = qstyleoption_cast<const QStyleOptionViewItem*>(option);
        const auto* grid = qobject_cast<const QAbstractItemView*>(widget);
        const QModelIndex current = grid ? grid->currentIndex() : QModelIndex();
        if (element != CE_ItemViewItem || !cell || !current.isValid() || cell->index.row() != current.row() ||
            cell->index.parent() != current.parent()) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        const bool focused = GridHasFocus(grid);
        const QColor face = UnfocusedRecordColor(cell->palette);
        QStyleOptionViewItem record(*cell);
        record.state &= ~State_HasFocus;   // the frame takes the place of the focus rectangle
        if (cell->index == current) {
            record.state &= ~State_Selected;
            record.backgroundBrush = focused ? kLightBlue : face;
            record.palette.setColor(QPalette::Text, TextOn(record.backgroundBrush.color()));
            QProxyStyle::drawControl(element, &record, painter, widget);
            painter->save();
            painter->setPen(kLightBlue);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(cell->rect.adjusted(0, 0, -1, -1));
            painter->restore();
            return;
        }
        record.state |= State_Selected;
        record.palette.setColor(QPalette::Highlight,
                                focused ? cell->palette.color(QPalette::Active, QPalette::Highlight) : face);
        record.palette.setColor(QPalette::HighlightedText, focused ? QColor(Qt::white) : TextOn(face));
        QProxyStyle::drawControl(element, &record, painter, widget);
    }
};

QStyle* SharedStyle() {
    static QStyle* style = [] {
        // Over the program's own style: no animation, check boxes in the palette's colours.
        auto* created = new FocusedRecordStyle(new ProgramStyle(QApplication::style()->name()));
        created->setParent(qApp);
        return created;
    }();
    return style;
}

// The view repaints only the cells whose state it knows to have changed; the whole record
// changes with the focus and with the focused record.
class RecordRepainter : public QObject {
public:
    explicit RecordRepainter(QTableView* grid) : QObject(grid), grid_(grid) {
        setObjectName(kRepainterName);
        grid->installEventFilter(this);
        if (QItemSelectionModel* selection = grid->selectionModel())
            connect(selection, &QItemSelectionModel::currentChanged, this, [this] { grid_->viewport()->update(); });
    }
    // A grid being destroyed gives up its focus when it is a table no more: the cast finds none.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            if (auto* grid = qobject_cast<QTableView*>(watched)) grid->viewport()->update();
        return false;
    }

private:
    QTableView* grid_;
};

}  // namespace

void DrawFocusedRecord(QTableView* grid) {
    if (!grid || grid->property(kPlainRows).toBool() ||
        grid->findChild<QObject*>(kRepainterName, Qt::FindDirectChildrenOnly))
        return;
    grid->setStyle(SharedStyle());
    new RecordRepainter(grid);
}

void KeepPlainRows(QTableView* list) { list->setProperty(kPlainRows, true); }
