#pragma once
// The main window's ribbon: a row of tabs over pages of captioned groups of large tool
// buttons, each button bound to a QAction (the action carries caption, shortcut, state
// and handler), with the application menu at the left of the tabs and the quick-access
// toolbar above them. Captions are plain tab texts and labels, so the form translation
// reaches them like any other. The ribbon never takes the keyboard from the text the user
// types in (CommandBarFocus).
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
class QVBoxLayout;

// A group too wide for its tab collapses into one large button under its caption, which
// drops the group's commands down below it.
class RibbonGroup : public QFrame {
    Q_OBJECT
public:
    RibbonGroup(const QString& objectName, const QString& caption, QWidget* parent);
    QToolButton* AddAction(QAction* action);
    // Small buttons and widgets stack three to a column, as a ribbon's small items do.
    QToolButton* AddSmallAction(QAction* action);
    void AddWidget(QWidget* widget);
    QString Caption() const;
    std::vector<QAction*> Actions() const;

    void SetCollapsed(bool collapsed);
    bool IsCollapsed() const { return collapsed_; }
    int WidthExpanded() const;
    int WidthCollapsed() const;
    QToolButton* CollapsedButton() const { return collapsedButton_; }

private:
    void addSmall(QWidget* item);
    void watchClicks(QToolButton* button);

    QWidget* body_;
    QHBoxLayout* buttons_;
    QLabel* caption_;
    QVBoxLayout* smallColumn_ = nullptr;
    QToolButton* collapsedButton_;
    QFrame* dropDown_;
    bool collapsed_ = false;
};

// Its groups collapse from the last one on as the tab narrows below their width; its size
// hint is the width with every group open, its minimum the width with every group collapsed.
class RibbonTab : public QWidget {
    Q_OBJECT
public:
    RibbonTab(const QString& objectName, QWidget* parent);
    RibbonGroup* AddGroup(const QString& objectName, const QString& caption);
    std::vector<RibbonGroup*> Groups() const { return groups_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int widthWith(size_t openGroups) const;   // the first `openGroups` open, the rest collapsed
    void fitGroups();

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
    void SetTabCaption(RibbonTab* tab, const QString& caption);
    // A hidden tab keeps its place; showing it again puts it back there.
    void SetTabVisible(RibbonTab* tab, bool visible);
    bool IsTabVisible(RibbonTab* tab) const;
    // A contextual tab: its context's caption shows beside the tabs while the tab does.
    void SetContext(RibbonTab* tab, const QString& caption);


    QMenu* ApplicationMenu() const { return applicationMenu_; }
    QToolBar* QuickAccess() const { return quickAccess_; }

signals:
    // The active tab changes from `from` (null at first) to `to`.
    void TabChanging(RibbonTab* from, RibbonTab* to);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;   // application menu and quick access show once they hold a command

private:
    QToolButton* applicationButton_;
    QMenu* applicationMenu_;
    QToolBar* quickAccess_;
    QTabBar* tabBar_;
    QStackedWidget* pages_;
    std::vector<RibbonTab*> tabs_;
    RibbonTab* current_ = nullptr;
    RibbonTab* contextTab_ = nullptr;
    QLabel* contextCaption_ = nullptr;
};
