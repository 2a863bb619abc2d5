#include "platform/editors/ListBoxKeys.h"

#include "platform/editors/RepositoryText.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QToolTip>

#include <algorithm>

namespace {

const char* const kTakesTyping = "listBoxKeys";
const char* const kChoiceTyped = "listBoxChoiceTyped";

bool isTab(const QKeyEvent& key) { return key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab; }

// A key that writes a character; with Ctrl or Alt it is a command.
bool writes(const QKeyEvent& key) {
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString text = key.text();
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
}

class ListBoxKeys : public QObject {
public:
    explicit ListBoxKeys(QComboBox& box) : QObject(&box), box_(box) {
        box.installEventFilter(this);
        // An open list takes the keys: its view, or the list's own window when the keys go to it.
        box.view()->installEventFilter(this);
        box.view()->window()->installEventFilter(this);
        // A choice by arrows, mouse or the window's own code starts the typing anew.
        connect(&box, &QComboBox::currentIndexChanged, this, [this] {
            if (!choosing_) typed_.clear();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &box_ && event->type() == QEvent::FocusIn) typed_.clear();
        if (event->type() != QEvent::KeyPress) return false;
        const auto& key = *static_cast<QKeyEvent*>(event);
        const bool inOpenList = watched != &box_;
        if (isTab(key)) {
            typed_.clear();
            if (!inOpenList) return false;   // the window moves on
            const int highlighted = box_.view()->currentIndex().row();
            box_.hidePopup();
            choose(highlighted);
            pass(key, &box_);
            return true;
        }
        if (box_.isEditable()) {
            if (!inOpenList || !(writes(key) || key.key() == Qt::Key_Backspace)) return false;
            box_.hidePopup();
            pass(key, box_.lineEdit());
            return true;
        }
        if (key.key() == Qt::Key_Backspace) {
            typed_.chop(1);
            if (!typed_.isEmpty()) choose(firstBeginningWith(typed_));
            return true;
        }
        if (!writes(key)) return false;
        type(key.text());
        return true;
    }

private:
    // The key again, to the widget that acts on it now that the list is closed.
    static void pass(const QKeyEvent& key, QWidget* to) {
        QKeyEvent again(QEvent::KeyPress, key.key(), key.modifiers(), key.text(), key.isAutoRepeat(), ushort(key.count()));
        QCoreApplication::sendEvent(to, &again);
    }

    void type(const QString& text) {
        const QString wanted = typed_ + text;
        const int row = firstBeginningWith(wanted);
        if (row < 0) {
            QApplication::beep();
            QToolTip::showText(box_.mapToGlobal(QPoint(0, box_.height())),
                               RepositoryText(QStringLiteral("Ningún valor de la lista empieza por:")) + u' ' + wanted, &box_);
            return;
        }
        typed_ = wanted;
        choose(row);
    }

    // The value shown first when it still begins so: retyping it changes nothing.
    int firstBeginningWith(const QString& start) const {
        const auto begins = [&](int row) { return box_.itemText(row).startsWith(start, Qt::CaseInsensitive); };
        if (box_.currentIndex() >= 0 && begins(box_.currentIndex())) return box_.currentIndex();
        for (int row = 0; row < box_.count(); ++row)
            if (begins(row)) return row;
        return -1;
    }

    // As a choice with the mouse: the box's own users hear of it.
    void choose(int row) {
        if (row < 0 || row >= box_.count()) return;
        if (box_.view()->isVisible())
            box_.view()->setCurrentIndex(box_.model()->index(row, box_.modelColumn(), box_.rootModelIndex()));
        if (row == box_.currentIndex()) return;
        const QScopedValueRollback<bool> choosing(choosing_, true);
        box_.setCurrentIndex(row);
        box_.setProperty(kChoiceTyped, true);
        emit box_.activated(row);
        emit box_.textActivated(box_.itemText(row));
        box_.setProperty(kChoiceTyped, false);
    }

    QComboBox& box_;
    QString typed_;
    bool choosing_ = false;
};

}  // namespace

void TypeToChoose(QComboBox& box) {
    if (box.property(kTakesTyping).toBool()) return;
    box.setProperty(kTakesTyping, true);
    new ListBoxKeys(box);
}

bool ChoiceTyped(const QComboBox& box) { return box.property(kChoiceTyped).toBool(); }

void TypeToChooseInEveryBox(QWidget& window) {
    for (QComboBox* box : window.findChildren<QComboBox*>()) TypeToChoose(*box);
}
