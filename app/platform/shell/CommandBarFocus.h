#pragma once
// A command bar (a ribbon, a toolbar) never takes the keyboard from the document or field
// the user types in. Its buttons take no focus, by a click or by Tab; a shortcut of a
// plain key, which would fire while the user types, is not kept; and a box in it (a font,
// a size, a category) that the user chose or typed in hands the focus back to the field
// the user came from, on a choice in its list, Enter or Escape (in the box or on its open
// list), never while a value is being typed into it by name (ListBoxKeys); with
// none, or when the window gives a box of the bar its first focus, to the first field after
// the bar.
#include <QObject>
#include <QPointer>

class QWidget;

class CommandBarFocus : public QObject {
    Q_OBJECT
public:
    // Once per bar; widgets placed in it later are taken when the bar shows, or by Adopt.
    static void Install(QWidget* bar);
    // A widget just placed in an installed bar, with everything inside it.
    static void Adopt(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit CommandBarFocus(QWidget* bar);
    void adopt(QWidget* widget);
    void returnFocus();
    void leaveBar();

    QWidget* bar_;
    QPointer<QWidget> typingField_;   // where the user was before a box of the bar took the keys
    QPointer<QWidget> escapedBox_;    // a box whose list Escape closed, until it has the keyboard back
};
