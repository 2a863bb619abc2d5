#pragma once
// The record forms' layout control: named groups holding named items, each item a
// caption beside one editor. The user rearranges it (order, group, visibility and
// caption of every item) in its customisation window, and the arrangement is stored
// in an INI file by the names of groups and items, so editors added later by name
// (user columns) keep their place and unknown names in the file are ignored.
#include <QGroupBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QBoxLayout;
class QLabel;
class LayoutGroup;

class LayoutItem : public QWidget {
    Q_OBJECT
public:
    LayoutItem(const QString& name, const QString& caption, QWidget* control);
    QString Caption() const;
    void SetCaption(const QString& caption);
    QWidget* Control() const { return control_; }
    void SetControl(QWidget* control);
    LayoutGroup* Group() const;
    QLabel* CaptionLabel() const { return label_; }

private:
    QLabel* label_;
    QPointer<QWidget> control_;
};

class LayoutGroup : public QGroupBox {
    Q_OBJECT
public:
    enum class Direction { Vertical, Horizontal };
    LayoutGroup(const QString& name, const QString& caption, Direction direction = Direction::Vertical);

    // Items and groups in their order; only the layout's own members count.
    std::vector<QWidget*> Members() const;
    void Insert(QWidget* member, int index);   // index past the end: appended
    int IndexOf(QWidget* member) const;
    Direction GetDirection() const { return direction_; }
    void SetBorderVisible(bool visible);

private:
    QBoxLayout* box_;
    Direction direction_;
};

class LayoutControl : public QWidget {
    Q_OBJECT
public:
    explicit LayoutControl(QWidget* parent = nullptr);

    LayoutGroup* Root() const { return root_; }
    LayoutGroup* AddGroup(LayoutGroup* parent, const QString& name, const QString& caption,
                          LayoutGroup::Direction direction = LayoutGroup::Direction::Vertical);
    LayoutItem* AddItem(LayoutGroup* group, const QString& name, const QString& caption, QWidget* control);
    LayoutItem* FindItem(const QString& name) const;
    LayoutGroup* FindGroup(const QString& name) const;

    // What the customisation window does, one change at a time.
    bool MoveItem(const QString& item, const QString& group, int index);
    bool SetItemVisible(const QString& item, bool visible);
    bool SetItemCaption(const QString& item, const QString& caption);

    void SetStoringFileName(const QString& path) { storingFile_ = path; }
    QString StoringFileName() const { return storingFile_; }
    bool StoreToIniFile(QString& error) const;   // false, with the reason, when the file cannot be written
    bool RestoreFromIniFile();        // false when the file is missing or unreadable

    // F2: opens the customisation window (tests replace it) and stores the result.
    using Customizer = std::function<void(LayoutControl&)>;
    void SetCustomizer(Customizer customizer) { customizer_ = std::move(customizer); }
    void Customize();

private:
    LayoutGroup* root_;
    QString storingFile_;
    Customizer customizer_;
};

// The customisation window: a tree of the groups and items where items are dragged
// into place, shown or hidden by their check box, and renamed in place.
void ShowLayoutCustomization(LayoutControl& control, const QString& title = QStringLiteral("Personalizar"));
