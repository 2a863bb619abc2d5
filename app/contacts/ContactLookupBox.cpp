#include "contacts/ContactLookupBox.h"

#include "platform/editors/ListBoxKeys.h"
#include "shell/MessageDlg.h"
#include "shell/UnitDataModuleMain.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QComboBox>
#include <QCompleter>
#include <QHash>
#include <QLineEdit>
#include <QSignalBlocker>

ContactLookupBox::ContactLookupBox(QComboBox* box, Connection* connection, ContactLookup::Among among,
                                   ContactLookup::Matching matching, ItemText item)
    : QObject(box), box_(box), lookup_(new ContactLookup(connection, among, matching, this)), item_(std::move(item)) {
    if (!item_) item_ = [](const FoundContact& contact) { return contact.name; };
    box_->setEditable(true);
    TypeToChoose(*box_);
    box_->setInsertPolicy(QComboBox::NoInsert);
    box_->setCompleter(nullptr);
    // The contacts found drop down under the text as they come, the keys staying with the text:
    // the offer's popup hands every key but the arrows, Enter and Escape back to the box.
    offer_ = new QCompleter(box_->model(), this);
    offer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    offer_->setWidget(box_);
    connect(offer_, qOverload<const QModelIndex&>(&QCompleter::activated), this, [this](const QModelIndex& index) {
        const auto* offered = qobject_cast<const QAbstractProxyModel*>(offer_->completionModel());
        box_->setCurrentIndex(offered ? offered->mapToSource(index).row() : index.row());
    });
    // A line chosen by keys or mouse, from the box's list or the offer; the list's own
    // refills choose none.
    connect(box_, &QComboBox::currentIndexChanged, this, [this](int row) {
        if (row < 0) return;
        chosenText_ = box_->itemText(row).trimmed();
        chosenKey_ = box_->itemData(row);
    });
    // Queued, and of the text the box holds then: keys typed at once look up only their last.
    // The line just chosen is looked up no more: its list stays.
    connect(box_, &QComboBox::editTextChanged, this, [this] {
        QMetaObject::invokeMethod(this, [this] {
            const QString text = box_->currentText();
            if (text.isEmpty()) offer_->popup()->hide();
            if (!text.isEmpty() && text != lookup_->Asked() && text.trimmed() != chosenText_) lookup_->LookUp(text);
        }, Qt::QueuedConnection);
    });
    connect(lookup_, &ContactLookup::Found, this,
            [this](const QString& asked, const std::vector<FoundContact>& contacts) { Fill(asked, contacts); });
    lookup_->LookUp(QString());
}

void ContactLookupBox::ListFrom(const QVariant& key) { lookup_->ListFrom(lookup_->NameOf(key)); }

void ContactLookupBox::Fill(const QString& asked, const std::vector<FoundContact>& contacts) {
    const QSignalBlocker quiet(box_);
    QLineEdit* line = box_->lineEdit();
    const QString typed = line->text();
    const int caret = line->cursorPosition();
    const int selectedFrom = line->selectionStart();
    const int selected = line->selectionLength();
    box_->clear();
    // Contacts of one name are told apart by what else they hold.
    QHash<QString, int> named;
    for (const FoundContact& contact : contacts) ++named[contact.name.trimmed().toCaseFolded()];
    for (const FoundContact& contact : contacts) {
        QString text = item_(contact);
        if (named.value(contact.name.trimmed().toCaseFolded()) > 1) {
            QStringList apart;
            for (const QString& detail : {contact.company, contact.town, contact.telephone})
                if (!detail.trimmed().isEmpty()) apart << detail.trimmed();
            if (!apart.isEmpty()) text += QStringLiteral(" (") + apart.join(QStringLiteral(", ")) + u')';
        }
        box_->addItem(text, contact.id);
    }
    box_->setCurrentIndex(-1);
    line->setText(typed);
    // A selected name stays selected, so that what the user types next replaces it.
    if (selected > 0 && caret == selectedFrom) line->setSelection(selectedFrom + selected, -selected);
    else if (selected > 0) line->setSelection(selectedFrom, selected);
    else line->setCursorPosition(caret);
    // Offered while the user types, for the text typed: the first names listed as the window
    // opens are no answer to the name it shows. A text that is already a listed contact's has
    // nothing to offer.
    if (line->hasFocus() && !typed.isEmpty() && asked == typed && !contacts.empty() && box_->findText(typed) < 0 &&
        !box_->view()->isVisible())
        offer_->complete();
    else
        offer_->popup()->hide();
}

QVariant ContactLookupBox::ListedKeyOfShownText() const {
    const QString text = box_->currentText().trimmed();
    if (text.isEmpty()) return QVariant();
    if (text == chosenText_) return chosenKey_;
    const int current = box_->currentIndex();
    if (current >= 0 && box_->itemText(current).trimmed() == text) return box_->itemData(current);
    for (int row = 0; row < box_->count(); ++row)
        if (box_->itemText(row).trimmed().compare(text, Qt::CaseInsensitive) == 0) return box_->itemData(row);
    return QVariant();
}

QVariant ContactLookupBox::KeyOfShownText() const {
    const QVariant listed = ListedKeyOfShownText();
    if (listed.isValid()) return listed;
    const std::vector<QVariant> keys = lookup_->KeysOfName(box_->currentText());
    return keys.size() == 1 ? keys.front() : QVariant();
}

QString ContactLookupBox::NoContactMessage() const {
    const QString typed = box_->currentText().trimmed();
    if (lookup_->KeysOfName(typed).size() > 1)
        return translate(QStringLiteral("Hay varios contactos con ese nombre; elija uno de la lista:")) + u' ' + typed;
    return translate(QStringLiteral("No existe ningún contacto con ese nombre:")) + u' ' + typed;
}

bool ContactLookupBox::TypedContact(const QVariant& kept, QVariant& key) const {
    const QString typed = box_->currentText().trimmed();
    key = kept;
    if (typed == lookup_->NameOf(kept).trimmed()) return true;
    key = KeyOfShownText();
    if (typed.isEmpty() || key.isValid()) return true;
    ShowMessageDlg(NoContactMessage(), MsgKind::Error, MsgButtons::Ok);
    return false;
}

bool ContactLookupBox::NamesAsAddresses(QString& error) {
    const QString text = box_->currentText();
    QStringList entries = text.split(u';');
    for (QString& entry : entries) {
        const QString name = entry.trimmed();
        if (name.isEmpty() || name.contains(u'@')) continue;
        const QVariant listed = name == chosenText_ ? chosenKey_ : QVariant();
        const std::vector<QVariant> keys = listed.isValid() ? std::vector<QVariant>{listed} : lookup_->KeysOfName(name);
        const FoundContact contact = keys.size() == 1 ? lookup_->ContactOf(keys.front()) : FoundContact{};
        if (contact.email.contains(u'@')) {
            entry = item_(contact);
            continue;
        }
        error = keys.size() > 1 ? translate(QStringLiteral("Hay varios contactos con ese nombre; elija uno de la lista:"))
                                : translate(QStringLiteral("No existe ningún contacto con ese nombre:"));
        error += u' ' + name;
        box_->setFocus();
        lookup_->LookUp(name);
        return false;
    }
    if (entries.join(u';') != text) box_->setEditText(entries.join(u';'));
    return true;
}
