#pragma once
// The main window's ribbon: a row of tabs over pages of captioned groups of large tool
// buttons, each button bound to a QAction (the action carries caption, shortcut, state
// and handler), with the application menu at the left of the tabs and the quick-access
// toolbar above them. Captions are plain tab texts and labels, so the form translation
// reaches them like any other.
#include <QFrame>
#include <QString>
#include <QWidget>

#include <vector>

class QAction;
class QLabel;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolBar;
class QToolButton;
class QHBoxLayout;

class RibbonGroup : public QFrame {
    Q_OBJECT
public:
    RibbonGroup(const QString& objectName, const QString& caption, QWidget* parent);
    QToolButton* AddAction(QAction* action);
    void AddWidget(QWidget* widget);   // an edit box among the buttons (font name, size)
    QString Caption() const;
    std::vector<QAction*> Actions() const;

private:
    QHBoxLayout* buttons_;
    QLabel* caption_;
};

class RibbonTab : public QWidget {
    Q_OBJECT
public:
    RibbonTab(const QString& objectName, QWidget* parent);
    RibbonGroup* AddGroup(const QString& objectName, const QString& caption);
    std::vector<RibbonGroup*> Groups() const { return groups_; }

private:
    QHBoxLayout* row_;
    std::vector<RibbonGroup*> groups_;
};

class Ribbon : public QWidget {
    Q_OBJECT
public:
    explicit Ribbon(QWidget* parent = nullptr);

    RibbonTab* AddTab(const QString& objectName, const QString& caption);
    std::vector<RibbonTab*> Tabs() const { return tabs_; }
    void SetActiveTab(RibbonTab* tab);
    RibbonTab* ActiveTab() const;
    QString TabCaption(int index) const;

    QMenu* ApplicationMenu() const { return applicationMenu_; }
    QToolBar* QuickAccess() const { return quickAccess_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;   // application menu and quick access show once they hold a command

private:
    QToolButton* applicationButton_;
    QMenu* applicationMenu_;
    QToolBar* quickAccess_;
    QTabBar* tabBar_;
    QStackedWidget* pages_;
    std::vector<RibbonTab*> tabs_;
};
