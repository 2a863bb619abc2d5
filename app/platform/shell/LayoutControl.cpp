/*
 * Lays out a form as named items (a caption label beside a control) and named groups (boxes laid
 * out vertically or horizontally), nested under a borderless root group. A group's members are the
 * widgets in its box layout that are items or groups, in layout order; stretches and other entries
 * are skipped when counting. Placement, visibility and captions can be changed by name. They are
 * saved to an INI file as one section per member (parent, index, visibility, caption) and restored
 * from it. Customisation shows the same tree in a dialog; drags, check boxes and edits are written
 * back through the by-name calls, and the layout is then stored.
 */
#include "platform/shell/LayoutControl.h"

#include "platform/data/IniFile.h"
#include "platform/shell/OkCancelDialog.h"
#include "shell/FileDialogs.h"

#include <QBoxLayout>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QTreeWidget>

#include <algorithm>
#include <map>

namespace {

// Section names are a prefix plus the member's object name; restoring matches prefixes
// case-insensitively.
const QString kItemPrefix = QStringLiteral("Item.");
const QString kGroupPrefix = QStringLiteral("Group.");

bool isMember(QWidget* widget) {
    return qobject_cast<LayoutItem*>(widget) || qobject_cast<LayoutGroup*>(widget);
}

// A group may not be moved into itself or into one of its own groups.
bool contains(QWidget* outer, QWidget* inner) {
    for (QWidget* w = inner; w; w = w->parentWidget())
        if (w == outer) return true;
    return false;
}

}  // namespace

LayoutItem::LayoutItem(const QString& name, const QString& caption, QWidget* control)
    : label_(new QLabel(caption)) {
    // The object name is the key used by FindItem, the INI sections and the customisation tree.
    setObjectName(name);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(label_);
    SetControl(control);
}

QString LayoutItem::Caption() const { return label_->text(); }

void LayoutItem::SetCaption(const QString& caption) {
    label_->setText(caption);
    // An empty caption hides the label, so the control takes its place.
    label_->setVisible(!caption.isEmpty());
}

void LayoutItem::SetControl(QWidget* control) {
    // The old control is only taken out of the row; it remains a child of this item.
    if (control_) layout()->removeWidget(control_);
    control_ = control;
    if (!control) return;
    // Stretch factor 1 gives the control the width left over beside the label.
    static_cast<QHBoxLayout*>(layout())->addWidget(control, 1);
    label_->setBuddy(control);
}

// Null when the item's parent is not a group.
LayoutGroup* LayoutItem::Group() const { return qobject_cast<LayoutGroup*>(parentWidget()); }

LayoutGroup::LayoutGroup(const QString& name, const QString& caption, Direction direction)
    : QGroupBox(caption), direction_(direction) {
    setObjectName(name);
    // The box is installed on the group box itself and holds its members.
    box_ = direction == Direction::Vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(this))
                                            : static_cast<QBoxLayout*>(new QHBoxLayout(this));
}

std::vector<QWidget*> LayoutGroup::Members() const {
    std::vector<QWidget*> members;
    for (int i = 0; i < box_->count(); ++i)
        if (QWidget* w = box_->itemAt(i)->widget(); w && isMember(w)) members.push_back(w);
    return members;
}

void LayoutGroup::Insert(QWidget* member, int index) {
    // Moving a widget to another parent hides it; only a hidden item stays hidden.
    const bool hidden = member->isHidden() && member->testAttribute(Qt::WA_WState_ExplicitShowHide);
    if (auto* old = qobject_cast<LayoutGroup*>(member->parentWidget()); old && old != this)
        old->box_->removeWidget(member);
    // Also removed from this box, so that moving within the same group does not count the member
    // twice when indexes are worked out.
    box_->removeWidget(member);
    // INT_MAX appends and a negative index means the front: with 3 members, index 7 becomes 3,
    // which is the end of the box.
    index = std::clamp(index, 0, int(Members().size()));
    // The layout may hold stretches besides the members; place before the index-th member.
    const std::vector<QWidget*> members = Members();
    // With the box holding [A, stretch, B], index 1 finds B at layout position 2, so the member
    // goes after the stretch and right before B.
    const int at = index < int(members.size()) ? box_->indexOf(members[size_t(index)]) : box_->count();
    box_->insertWidget(at, member);
    member->setVisible(!hidden);
}

int LayoutGroup::IndexOf(QWidget* member) const {
    const std::vector<QWidget*> members = Members();
    const auto it = std::find(members.begin(), members.end(), member);
    // -1 when the widget is not a member of this group.
    return it == members.end() ? -1 : int(it - members.begin());
}

void LayoutGroup::SetBorderVisible(bool visible) {
    setFlat(!visible);
    // Only hiding the border clears the title, style sheet border and margins; showing it just
    // unflattens the box.
    if (!visible) {
        setTitle(QString());
        setStyleSheet(QStringLiteral("QGroupBox { border: none; margin-top: 0; }"));
        box_->setContentsMargins(0, 0, 0, 0);
    }
}

LayoutControl::LayoutControl(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dxLayoutControl"));
    // The root is found by name through FindGroup, but a restore never moves it.
    root_ = new LayoutGroup(QStringLiteral("dxLayoutControlGroup_Root"), QString());
    root_->SetBorderVisible(false);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(root_);
}

LayoutGroup* LayoutControl::AddGroup(LayoutGroup* parent, const QString& name, const QString& caption,
                                     LayoutGroup::Direction direction) {
    auto* group = new LayoutGroup(name, caption, direction);
    (parent ? parent : root_)->Insert(group, INT_MAX);
    return group;
}

LayoutItem* LayoutControl::AddItem(LayoutGroup* group, const QString& name, const QString& caption,
                                   QWidget* control) {
    auto* item = new LayoutItem(name, caption, control);
    (group ? group : root_)->Insert(item, INT_MAX);
    return item;
}

LayoutItem* LayoutControl::FindItem(const QString& name) const {
    // findChild searches all descendants by object name and returns the first one Qt finds.
    return findChild<LayoutItem*>(name);
}

LayoutGroup* LayoutControl::FindGroup(const QString& name) const {
    // The root is not its own child, so its own name is checked first.
    return name == root_->objectName() ? root_ : root_->findChild<LayoutGroup*>(name);
}

bool LayoutControl::MoveItem(const QString& item, const QString& group, int index) {
    LayoutItem* member = FindItem(item);
    LayoutGroup* target = FindGroup(group);
    // False when either name is unknown, and nothing moves.
    if (!member || !target) return false;
    target->Insert(member, index);
    return true;
}

bool LayoutControl::SetItemVisible(const QString& item, bool visible) {
    LayoutItem* member = FindItem(item);
    if (!member) return false;
    member->setVisible(visible);
    return true;
}

bool LayoutControl::SetItemCaption(const QString& item, const QString& caption) {
    LayoutItem* member = FindItem(item);
    if (!member) return false;
    member->SetCaption(caption);
    return true;
}

bool LayoutControl::StoreToIniFile(QString& error) const {
    if (storingFile_.isEmpty()) return true;   // a layout nobody keeps
    IniFile ini;
    // A lambda cannot name itself, so it receives itself as `self` to recurse into subgroups. The
    // index written is the position among members only.
    const auto storeGroup = [&ini](const LayoutGroup* group, auto&& self) -> void {
        const std::vector<QWidget*> members = group->Members();
        for (size_t i = 0; i < members.size(); ++i) {
            QWidget* member = members[i];
            const bool isGroup = qobject_cast<LayoutGroup*>(member) != nullptr;
            const QString section = (isGroup ? kGroupPrefix : kItemPrefix) + member->objectName();
            ini.writeString(section, QStringLiteral("Parent"), group->objectName());
            ini.writeInteger(section, QStringLiteral("Index"), int(i));
            // isHidden records the explicit state, which holds even while the whole form is not
            // yet shown, when isVisible would be false.
            ini.writeBool(section, QStringLiteral("Visible"), !member->isHidden());
            if (auto* item = qobject_cast<LayoutItem*>(member))
                ini.writeString(section, QStringLiteral("Caption"), item->Caption());
            else
                self(static_cast<LayoutGroup*>(member), self);
        }
    };
    storeGroup(root_, storeGroup);
    // Failure comes back through `error` from the INI save.
    return ini.saveToFile(storingFile_, error);
}

bool LayoutControl::RestoreFromIniFile() {
    IniFile ini;
    // False with nothing changed when no file is kept, the file is missing or it cannot be read.
    if (storingFile_.isEmpty() || !QFileInfo::exists(storingFile_) || !ini.loadFromFile(storingFile_))
        return false;
    struct Placement { QWidget* member; LayoutGroup* parent; int index; bool visible; };
    std::vector<Placement> placements;
    for (const QString& section : ini.sections()) {
        const bool isGroup = section.startsWith(kGroupPrefix, Qt::CaseInsensitive);
        if (!isGroup && !section.startsWith(kItemPrefix, Qt::CaseInsensitive)) continue;
        const QString name = section.mid(isGroup ? kGroupPrefix.size() : kItemPrefix.size());
        QWidget* member = isGroup ? static_cast<QWidget*>(FindGroup(name)) : FindItem(name);
        LayoutGroup* parent = FindGroup(ini.readString(section, QStringLiteral("Parent")));
        // Skipping a parent inside the member keeps a group from being placed within itself.
        if (!member || member == root_ || !parent || contains(member, parent)) continue;   // names the form no longer has
        // The caption changes only when the section wrote one; Visible defaults to true.
        if (auto* item = qobject_cast<LayoutItem*>(member); item && ini.valueExists(section, QStringLiteral("Caption")))
            item->SetCaption(ini.readString(section, QStringLiteral("Caption")));
        placements.push_back({member, parent, ini.readInteger(section, QStringLiteral("Index")),
                              ini.readBool(section, QStringLiteral("Visible"), true)});
    }
    // Inserting in ascending index order means a member's predecessors in its group are already in
    // place: indices 2, 0, 1 are applied as 0, 1, 2. The stable sort keeps file order on ties.
    std::stable_sort(placements.begin(), placements.end(),
                     [](const Placement& a, const Placement& b) { return a.index < b.index; });
    for (const Placement& p : placements) {
        p.parent->Insert(p.member, p.index);
        // Set after Insert, because Insert applies its own visibility rule.
        p.member->setVisible(p.visible);
    }
    return true;
}

void LayoutControl::Customize() {
    // A set customizer replaces the built-in dialog.
    if (customizer_)
        customizer_(*this);
    else
        ShowLayoutCustomization(*this);
    QString error;
    // The layout is stored whatever the dialog did; a write failure is shown to the user, not
    // returned.
    if (!StoreToIniFile(error)) ShowFileNotWritten(storingFile_, error);
}

// The customisation window ------------------------------------------------------------

namespace {

// Each tree node carries its member's object name and whether it is a group, since its text shows
// a caption.
enum { kNameRole = Qt::UserRole, kIsGroupRole };

void fillTree(QTreeWidgetItem* parent, const LayoutGroup* group) {
    for (QWidget* member : group->Members()) {
        auto* node = new QTreeWidgetItem(parent);
        const bool isGroup = qobject_cast<LayoutGroup*>(member) != nullptr;
        node->setData(0, kNameRole, member->objectName());
        node->setData(0, kIsGroupRole, isGroup);
        if (isGroup) {
            // An untitled group shows its object name instead.
            node->setText(0, static_cast<LayoutGroup*>(member)->title().isEmpty()
                                 ? member->objectName() : static_cast<LayoutGroup*>(member)->title());
            // Only groups accept drops, so an item never gains children. Items are editable for
            // their caption and checkable for visibility.
            node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled | Qt::ItemIsDragEnabled);
            fillTree(node, static_cast<LayoutGroup*>(member));
            node->setExpanded(true);
        } else {
            node->setText(0, static_cast<LayoutItem*>(member)->Caption());
            node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable |
                           Qt::ItemIsDragEnabled | Qt::ItemIsUserCheckable);
            node->setCheckState(0, member->isHidden() ? Qt::Unchecked : Qt::Checked);
        }
    }
}

void applyTree(LayoutControl& control, QTreeWidgetItem* parent, const QString& groupName) {
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem* node = parent->child(i);
        const QString name = node->data(0, kNameRole).toString();
        if (node->data(0, kIsGroupRole).toBool()) {
            // The group is placed at its tree position before recursing, so its children are then
            // applied inside it.
            if (LayoutGroup* group = control.FindGroup(name); group && control.FindGroup(groupName))
                control.FindGroup(groupName)->Insert(group, i);
            applyTree(control, node, name);
            continue;
        }
        // Tree position i equals the member index, because the tree holds only members and is
        // applied from top to bottom.
        control.MoveItem(name, groupName, i);
        control.SetItemVisible(name, node->checkState(0) == Qt::Checked);
        control.SetItemCaption(name, node->text(0));
    }
}

}  // namespace

void ShowLayoutCustomization(LayoutControl& control, const QString& title) {
    QDialog dialog(control.window());
    dialog.setObjectName(QStringLiteral("LayoutCustomization"));
    dialog.setWindowTitle(title);
    auto* tree = new QTreeWidget(&dialog);
    tree->setHeaderHidden(true);
    tree->setDragDropMode(QAbstractItemView::InternalMove);
    // The invisible root accepts drops, so a member dropped at the top level goes to the root
    // group.
    tree->invisibleRootItem()->setFlags(Qt::ItemIsEnabled | Qt::ItemIsDropEnabled);
    fillTree(tree->invisibleRootItem(), control.Root());
    // Changes reach the layout only when the dialog is accepted.
    if (ExecOkCancel(dialog, tree))
        applyTree(control, tree->invisibleRootItem(), control.Root()->objectName());
}
