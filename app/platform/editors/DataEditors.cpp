/*
 * The concrete data-aware editors built on DataEditor: text lines, numbers with an optional
 * calculator, dates, check boxes, combo boxes, plain and rich memos, pop-up text editors, links,
 * pictures and colours. Each wraps one inner control. It maps the field value into that control in
 * ShowValue and back out in EditValue, and reports user changes through Changed() or
 * SetEditValue(). Number and date editors can hold typed text that does not read as a value.
 * CommitTypedValues() and HoldsUntakenText() walk a window's such editors, the focused one first,
 * to take or refuse that text.
 */
#include "platform/editors/DataEditors.h"

#include "shell/FileDialogs.h"
#include "platform/data/FileReplacing.h"
#include "shell/StoredColor.h"
#include "platform/data/ColumnText.h"
#include "platform/data/Field.h"
#include "platform/editors/ColumnTextLimit.h"
#include "platform/editors/DisplayFormat.h"
#include "platform/editors/ListBoxKeys.h"
#include "platform/editors/NumberLine.h"
#include "platform/editors/RefusedFieldFocus.h"
#include "platform/editors/RepositoryText.h"
#include "platform/editors/TextEditorHook.h"
#include "platform/editors/TypedDateEdit.h"
#include "platform/shell/OutsideProgram.h"
#include "platform/richtext/RtfDocumentAdaptor.h"
#include "platform/richtext/RtfReader.h"
#include "platform/shell/CalculatorKeypad.h"
#include "shell/MessageDlg.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QFileInfo>
#include <QImageWriter>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QToolButton* ellipsisButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(QStringLiteral("..."));
    // Taking no focus keeps Tab moving between editors instead of stopping on the button.
    button->setFocusPolicy(Qt::NoFocus);
    // The button joins the editor's row after its control.
    parent->layout()->addWidget(button);
    return button;
}

// NULL shows as empty text.
QString textOf(const QVariant& value) { return value.isValid() ? value.toString() : QString(); }

// Empty text is written as NULL, so clearing an editor stores NULL rather than an empty string.
QVariant textOrNull(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }

// A text column holds its RTF with the characters beyond ASCII as themselves; a binary
// column holds the bytes of an RTF file.
void showRtf(const QVariant& value, QTextDocument& document) {
    if (value.typeId() == QMetaType::QByteArray) rtf::RtfDocumentAdaptor::loadRtf(value.toByteArray(), document);
    else rtf::RtfDocumentAdaptor::load(rtf::RtfReader::read(textOf(value)), document);
    // Marked unmodified after loading, so ClosePopup can tell a user's edit from the load.
    document.setModified(false);
}

// A window that closes when the user clicks elsewhere, placed under `anchor`.
QWidget* popupUnder(QWidget* anchor, int width) {
    auto* popup = new QFrame(anchor, Qt::Popup);
    static_cast<QFrame*>(popup)->setFrameShape(QFrame::Box);
    new QVBoxLayout(popup);
    // At least as wide as the anchor, and 200 pixels high unless resized later.
    popup->resize(std::max(width, anchor->width()), 200);
    // Screen position of the anchor's bottom-left corner.
    popup->move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    return popup;
}

// A picture box that invites a double click while it shows nothing; the invitation is
// drawn, never set as its text, so whoever loads or clears the picture keeps it.
class PictureLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override {
        QLabel::paintEvent(event);
        // Nothing is drawn over a picture or over text someone set.
        if (!pixmap().isNull() || !text().isEmpty()) return;
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
        painter.drawText(contentsRect(), Qt::AlignCenter, RepositoryText(QStringLiteral("Doble clic...")));
    }
};

}  // namespace

// --- text ---------------------------------------------------------------------------

DbTextEdit::DbTextEdit(QWidget* parent) : DataEditor(parent), line_(new QLineEdit(this)) {
    SetControl(line_);
    // textEdited comes only from the user, not from setText, so showing a value writes nothing
    // back.
    connect(line_, &QLineEdit::textEdited, this, [this] { Changed(); });
}

QVariant DbTextEdit::EditValue() const { return textOrNull(line_->text()); }

void DbTextEdit::ShowValue(const QVariant& value) {
    // Same text: setText is skipped, which keeps the cursor and undo history of a line showing its
    // own typing.
    if (line_->text() == textOf(value)) return;
    // The limit is told first, so later edits are measured against the stored value, even one
    // longer than the width.
    if (const ColumnTextLimit* limit = ColumnTextLimit::Of(line_)) limit->Showing(textOf(value));
    line_->setText(textOf(value));
}

void DbTextEdit::ApplyColumnWidth(int characters) { ColumnTextLimit::Apply(line_, characters); }

void DbTextEdit::ApplyReadOnly(bool readOnly) { line_->setReadOnly(readOnly); }

DbButtonEdit::DbButtonEdit(QWidget* parent) : DbTextEdit(parent), button_(ellipsisButton(this)) {
    connect(button_, &QToolButton::clicked, this, &DbButtonEdit::ButtonClicked);
}

// --- numbers -------------------------------------------------------------------------

DbNumberEdit::DbNumberEdit(std::function<QString(double)> format, bool calculator, QWidget* parent)
    : DataEditor(parent), format_(std::move(format)), line_(new QLineEdit(this)) {
    SetControl(line_);
    // A line with a calculator reads left to right; a plain number is right-aligned.
    line_->setAlignment(calculator ? Qt::AlignLeft : Qt::AlignRight);
    // The filter handles focus in and out, where the format is swapped.
    line_->installEventFilter(this);
    TakeOnlyNumberCharacters(*line_);
    connect(line_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // typed_ marks the text as the user's, so EditValue reads it instead of returning shown_.
        typed_ = true;
        // The field holds what the text reads as, or, while it reads as no number it can
        // hold, what it held before the typing began: never a part of what is typed.
        const TypedNumber number = read(text);
        // Written on every keystroke, so the field follows the typing.
        if (number.reading == TypedNumber::Reading::Empty) Write(QVariant());
        else if (number.reading == TypedNumber::Reading::Number) Write(number.value);
        else Write(shown_);
    });
    if (calculator) {
        // The button opens showCalculator().
        calculatorButton_ = ellipsisButton(this);
        connect(calculatorButton_, &QToolButton::clicked, this, &DbNumberEdit::showCalculator);
    }
}

QString DbNumberEdit::DisplayText(const QVariant& value) const {
    // NULL shows empty; any other value goes through the formatter given at construction.
    return value.isValid() ? format_(value.toDouble()) : QString();
}

QString DbNumberEdit::Caption() const {
    // The name used in refusal messages: the set caption, else the field's label, its name, the
    // bound field name, or the object name.
    if (!caption_.isEmpty()) return caption_;
    if (const Field* field = BoundField()) return field->label().isEmpty() ? field->name() : field->label();
    return FieldName().isEmpty() ? objectName() : FieldName();
}

TypedNumber DbNumberEdit::read(const QString& text) const {
    const Field* field = BoundField();
    // Whole-number fields read as Whole; others, or no bound field, read as Real.
    return ReadTypedNumber(text, QLocale(), field && isWholeNumber(field->kind()) ? NumberColumn::Whole : NumberColumn::Real);
}

// Only what the user typed is read: a value looked at stays as it is, whatever its digits.
QVariant DbNumberEdit::EditValue() const {
    // Example: a display "1.234,50" formatted for the locale is never read back and rounded.
    if (!typed_) return shown_;
    const TypedNumber number = read(line_->text());
    if (number.reading == TypedNumber::Reading::Empty) return QVariant();
    // Text that reads as no number gives the value held before the typing.
    return number.reading == TypedNumber::Reading::Number ? QVariant(number.value) : shown_;
}

bool DbNumberEdit::HoldsRefusedText() const {
    // Read-only or untyped text can hold nothing refused.
    if (!typed_ || line_->isReadOnly()) return false;
    const TypedNumber::Reading reading = read(line_->text()).reading;
    return reading != TypedNumber::Reading::Empty && reading != TypedNumber::Reading::Number;
}

void DbNumberEdit::ShowValue(const QVariant& value) {
    // Any other value, e.g. from a scroll to another row, replaces the typed text and ends the
    // typing.
    if (typed_ && value == EditValue()) return;   // the field shows back what is being typed
    shown_ = value;
    typed_ = false;
    // While typing the number shows plainly; the format comes back when the focus leaves.
    line_->setText(line_->hasFocus() && value.isValid() ? EditedNumber(value.toDouble(), QLocale()) : DisplayText(value));
}

void DbNumberEdit::ApplyReadOnly(bool readOnly) {
    line_->setReadOnly(readOnly);
    if (calculatorButton_) calculatorButton_->setEnabled(!readOnly);
}

// On focus in, with nothing typed, the formatted display becomes the plain number of shown_. On
// focus out, the text is committed without keeping focus, and the format returns only if it was
// taken. Neither happens while a refusal message is under way.
bool DbNumberEdit::eventFilter(QObject* watched, QEvent* event) {
    // A refused text stays as typed, to be mended, when the focus comes and goes.
    if (watched == line_ && event->type() == QEvent::FocusIn && !typed_ && shown_.isValid())
        line_->setText(EditedNumber(shown_.toDouble(), QLocale()));
    else if (watched == line_ && event->type() == QEvent::FocusOut && !TypedValueRefusal::UnderWay() && commit(false))
        line_->setText(DisplayText(shown_));
    // The event is always passed on, never eaten.
    return DataEditor::eventFilter(watched, event);
}

bool DbNumberEdit::commit(bool keepFocus) {
    // Nothing to take counts as taken: read-only, nothing typed, or a refusal already under way.
    if (line_->isReadOnly() || TypedValueRefusal::UnderWay() || !typed_) return true;
    const TypedNumber number = read(line_->text());
    if (number.reading == TypedNumber::Reading::Empty || number.reading == TypedNumber::Reading::Number) {
        // The field already holds this value from the keystrokes; only shown_ and typed_ are
        // brought in line.
        shown_ = number.reading == TypedNumber::Reading::Number ? QVariant(number.value) : QVariant();
        typed_ = false;
        return true;
    }
    // The message names Caption().
    SayNumberRefused(*line_, number, Caption());
    if (keepFocus) line_->setFocus();
    // false tells the caller that the text was refused.
    return false;
}

namespace {

// The window's date and number editors, the one the user is in first: its message is the
// one expected.
QList<QWidget*> typingEditors(const QWidget* window) {
    QList<QWidget*> editors;
    for (TypedDateEdit* date : window->findChildren<TypedDateEdit*>()) editors << date;
    for (DbNumberEdit* number : window->findChildren<DbNumberEdit*>()) editors << number;
    // stable_partition moves the editor holding the focus to the front and keeps the rest in
    // order, dates before numbers.
    std::stable_partition(editors.begin(), editors.end(),
                          [](QWidget* editor) { return editor->isAncestorOf(QApplication::focusWidget()); });
    return editors;
}

bool holdsRefusedText(QWidget* editor) {
    auto* date = qobject_cast<TypedDateEdit*>(editor);
    // Anything not a date is treated as a number, since typingEditors collects only these two
    // kinds.
    return date ? date->HoldsRefusedText() : static_cast<DbNumberEdit*>(editor)->HoldsRefusedText();
}

}  // namespace

bool CommitTypedValues(QWidget* window) {
    for (QWidget* editor : typingEditors(window)) {
        auto* date = qobject_cast<TypedDateEdit*>(editor);
        auto* number = qobject_cast<DbNumberEdit*>(editor);
        QLineEdit* line = date ? date->Line() : number->Line();
        // The refused field is shown before its message, its page brought forward.
        if (holdsRefusedText(editor)) FocusRefusedField(window, {}, line);
        // The first refusal stops the walk, and the editors after it are not committed.
        if (date ? date->Commit() : number->Commit()) continue;
        // The focus goes back to the refused line after its message.
        FocusRefusedField(window, {}, line);
        return false;
    }
    // Every editor took its text, or none held any.
    return true;
}

bool HoldsUntakenText(const QWidget* window) {
    for (QWidget* editor : typingEditors(window)) {
        // A date editor answers for any text not yet taken. A number editor answers only for
        // refused text, because readable text was written on each keystroke.
        if (auto* date = qobject_cast<TypedDateEdit*>(editor); date ? date->HoldsUntakenText() : holdsRefusedText(editor))
            return true;
    }
    return false;
}

void DbNumberEdit::showCalculator() {
    QWidget* popup = popupUnder(this, 0);
    // Deleted on close, so each click builds a new popup.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setObjectName(QStringLiteral("CalculatorPopup"));
    auto* display = new QLineEdit(popup);
    display->setReadOnly(true);
    display->setAlignment(Qt::AlignRight);
    auto* keypad = new CalculatorKeypad(popup);
    // The keypad shows its working in the read-only display.
    keypad->SetDisplay(display);
    auto* take = new QPushButton(RepositoryText(QStringLiteral("Aceptar")), popup);
    popup->layout()->addWidget(display);
    popup->layout()->addWidget(keypad);
    popup->layout()->addWidget(take);
    connect(take, &QPushButton::clicked, popup, [this, popup, keypad] {
        // A failed calculation writes nothing; either way the popup closes.
        if (!keypad->Engine().Failed()) SetEditValue(keypad->Engine().Value());
        popup->close();
    });
    // The popup is sized to its contents before it shows.
    popup->adjustSize();
    popup->show();
    // The keypad gets the focus, so keys go to the calculator.
    keypad->setFocus();
}

// --- date ----------------------------------------------------------------------------

DbDateEdit::DbDateEdit(QWidget* parent) : DataEditor(parent), date_(new TypedDateEdit(TypedDateEdit::Shows::Date, this)) {
    SetControl(date_);
    // ValueEdited is ignored while a value is being shown, so a row change is not written back.
    connect(date_, &TypedDateEdit::ValueEdited, this, [this] { if (!Showing()) Changed(); });
}

QVariant DbDateEdit::EditValue() const { return date_->Value(); }

void DbDateEdit::ShowValue(const QVariant& value) { date_->SetValue(value); }

void DbDateEdit::ApplyReadOnly(bool readOnly) { date_->SetReadOnly(readOnly); }

// --- check box -----------------------------------------------------------------------

DbCheckBox::DbCheckBox(QWidget* parent) : DataEditor(parent), check_(new QCheckBox(this)) {
    SetControl(check_);
    // A click posts the row at once.
    SetPostsAtOnce(true);
    connect(check_, &QCheckBox::clicked, this, [this] {
        // null_ keeps a NULL field apart from false; any click ends the NULL.
        null_ = false;
        Changed();
    });
}

// Unclicked, a NULL field stays NULL even though the box shows unchecked.
QVariant DbCheckBox::EditValue() const { return null_ ? QVariant() : QVariant(check_->isChecked()); }

void DbCheckBox::ShowValue(const QVariant& value) {
    null_ = !value.isValid();
    check_->setChecked(value.isValid() && value.toBool());
}

void DbCheckBox::ApplyReadOnly(bool readOnly) {
    // Read-only ignores the mouse and takes no focus, but keeps the enabled look.
    check_->setAttribute(Qt::WA_TransparentForMouseEvents, readOnly);
    check_->setFocusPolicy(readOnly ? Qt::NoFocus : Qt::StrongFocus);
}

// --- combo box -----------------------------------------------------------------------

DbComboBox::DbComboBox(QWidget* parent) : DataEditor(parent), combo_(new QComboBox(this)) {
    SetControl(combo_);
    SetPostsAtOnce(true);
    combo_->setEditable(false);   // typing chooses among the listed values
    TypeToChoose(*combo_);
    // activated comes only from the user, not from setCurrentIndex, so showing a value writes
    // nothing.
    connect(combo_, &QComboBox::activated, this, [this] { Changed(); });
}

void DbComboBox::SetItems(const QStringList& items) {
    const Field* field = BoundField();
    // The value shown survives a new list: it comes from the field, or else from the combo.
    const QVariant shown = field ? field->value() : EditValue();
    combo_->clear();
    // Any stray item went with clear().
    strayShown_ = false;
    combo_->addItems(items);
    ShowValue(shown);
}

QStringList DbComboBox::Items() const {
    QStringList items;
    // The stray item at 0 is not one of the listed values.
    for (int i = strayShown_ ? 1 : 0; i < combo_->count(); ++i) items << combo_->itemText(i);
    return items;
}

// No current item is NULL.
QVariant DbComboBox::EditValue() const { return combo_->currentIndex() < 0 ? QVariant() : QVariant(combo_->currentText()); }

void DbComboBox::ShowValue(const QVariant& value) {
    // The old stray item goes first, so at most one ever exists.
    if (strayShown_) {
        combo_->removeItem(0);
        strayShown_ = false;
    }
    const QString text = value.toString();
    // Example: "X" with items ["A","B"] inserts "X" at 0 and selects it. NULL, or an empty text
    // not listed, selects nothing.
    int index = value.isValid() ? combo_->findText(text) : -1;
    if (index < 0 && !text.isEmpty()) {   // first, so that Down reaches the listed values
        combo_->insertItem(0, text);
        strayShown_ = true;
        index = 0;
    }
    combo_->setCurrentIndex(index);
}

void DbComboBox::ApplyReadOnly(bool readOnly) { combo_->setEnabled(!readOnly); }

// --- memo and rich text --------------------------------------------------------------

DbMemo::DbMemo(QWidget* parent) : DataEditor(parent), memo_(new QPlainTextEdit(this)) {
    SetControl(memo_);
    PreparePlainTextEditor(*memo_);
    // textChanged fires on setPlainText too, hence the Showing() check.
    connect(memo_, &QPlainTextEdit::textChanged, this, [this] { if (!Showing()) Changed(); });
}

QVariant DbMemo::EditValue() const { return textOrNull(memo_->toPlainText()); }

void DbMemo::ShowValue(const QVariant& value) {
    const QString text = textOf(value);
    // Example: a text of kLongestText + 1 characters shows its first kLongestText and makes the
    // editor read-only.
    const bool cut = CharacterCount(text) > kLongestText;
    ShowsBeginningOnly(cut);
    const QString shown = cut ? CutToCharacters(text, kLongestText) : text;
    // setPlainText runs only when the text differs, keeping the cursor and undo history.
    if (memo_->toPlainText() != shown) memo_->setPlainText(shown);
}

void DbMemo::ApplyReadOnly(bool readOnly) { memo_->setReadOnly(readOnly); }

DbRichEdit::DbRichEdit(QWidget* parent) : DataEditor(parent), edit_(new QTextEdit(this)) {
    SetControl(edit_);
    edit_->setAcceptRichText(false);   // pasted text takes the editor's formats
    connect(edit_, &QTextEdit::textChanged, this, [this] { if (!Showing()) Changed(); });
}

QVariant DbRichEdit::EditValue() const {
    // An empty document is NULL.
    if (edit_->document()->isEmpty()) return QVariant();
    // The RTF bytes become text one character per byte.
    return QString::fromLatin1(rtf::RtfDocumentAdaptor::saveRtf(*edit_->document()));
}

void DbRichEdit::ShowValue(const QVariant& value) {
    const QString text = textOf(value);
    // A binary value is never cut.
    const bool cut = value.typeId() != QMetaType::QByteArray && CharacterCount(text) > kLongestText;
    ShowsBeginningOnly(cut);
    // A long RTF is cut before parsing, so a large document is never parsed whole. The plain text
    // that results is cut again and shown without formats.
    if (cut) edit_->setPlainText(CutToCharacters(rtf::RtfReader::plainText(CutToCharacters(text, kLongestText)), kLongestText));
    else showRtf(value, *edit_->document());
}

void DbRichEdit::ApplyReadOnly(bool readOnly) { edit_->setReadOnly(readOnly); }

// --- pop-up editors ------------------------------------------------------------------

DbPopupEdit::DbPopupEdit(Content content, QWidget* parent)
    : DataEditor(parent), content_(content), line_(new QLineEdit(this)) {
    SetControl(line_);
    // The line is only a preview; editing happens in the popup.
    line_->setReadOnly(true);
    if (content == Content::RichText) line_->setEchoMode(QLineEdit::NoEcho);   // the text stays hidden
    button_ = ellipsisButton(this);
    connect(button_, &QToolButton::clicked, this, &DbPopupEdit::ShowPopup);
}

QVariant DbPopupEdit::EditValue() const { return value_; }

void DbPopupEdit::ShowValue(const QVariant& value) {
    // An empty text counts as NULL.
    value_ = value.isValid() && !value.toString().isEmpty() ? value : QVariant();
    // Only the first line is shown.
    line_->setText(textOf(value_).section(u'\n', 0, 0));
}

// The line is always read-only, so read-only disables the button.
void DbPopupEdit::ApplyReadOnly(bool readOnly) { button_->setEnabled(!readOnly); }

void DbPopupEdit::ShowPopup() {
    // One popup at a time.
    if (popup_) return;
    // Rich text gets at least 500 pixels of width.
    popup_ = popupUnder(this, content_ == Content::RichText ? 500 : 0);
    popup_->setObjectName(QStringLiteral("PopupEditor"));
    if (content_ == Content::RichText) {
        auto* edit = new QTextEdit(popup_);
        edit->setAcceptRichText(false);
        // showRtf marks the document unmodified, which ClosePopup relies on.
        showRtf(value_, *edit->document());
        popupEditor_ = edit;
    } else {
        auto* memo = new QPlainTextEdit(popup_);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo->setTabChangesFocus(true);   // Tab is not typed into the text
        memo->setPlainText(textOf(value_));
        PreparePlainTextEditor(*memo);
        popupEditor_ = memo;
    }
    popup_->layout()->addWidget(popupEditor_);
    // The popup and its editor are deleted once closed.
    popup_->setAttribute(Qt::WA_DeleteOnClose);
    // Closing by a click elsewhere or Esc keeps what was typed, as closing by hand does.
    class Closer : public QObject {
    public:
        explicit Closer(DbPopupEdit* edit) : QObject(edit), edit_(edit) {}
        bool eventFilter(QObject*, QEvent* event) override {
            // Hide arrives however the popup closes, including Qt::Popup's close on an outside
            // click.
            if (event->type() == QEvent::Hide) edit_->ClosePopup();
            // The event is never eaten.
            return false;
        }
        DbPopupEdit* edit_;
    };
    // The filter is owned by the editor, not by the popup.
    popup_->installEventFilter(new Closer(this));
    popup_->show();
    // The popup's editor takes the focus at once.
    popupEditor_->setFocus();
}

void DbPopupEdit::ClosePopup() {
    if (!popup_) return;
    QWidget* popup = popup_;
    QWidget* editor = popupEditor_;
    popup_ = nullptr;
    // popup_ is cleared first, so the Hide that popup->close() sends re-enters and returns at
    // once.
    popupEditor_ = nullptr;
    QVariant typed;
    // Rich text written anew differs from what was stored even unchanged: only an edit writes it.
    if (auto* rich = qobject_cast<QTextEdit*>(editor))
        typed = !rich->document()->isModified() ? value_
                : rich->document()->isEmpty()   ? QVariant()
                                                : QVariant(QString::fromLatin1(rtf::RtfDocumentAdaptor::saveRtf(*rich->document())));
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(editor))
        typed = textOrNull(memo->toPlainText());
    // Written only when changed and not read-only; SetEditValue both shows and writes.
    if (!IsReadOnly() && typed != value_) SetEditValue(typed);
    popup->close();
}

// --- links ---------------------------------------------------------------------------

DbHyperLinkEdit::DbHyperLinkEdit(bool mail, QWidget* parent) : DbTextEdit(parent), mail_(mail) {
    QPalette palette = line_->palette();
    palette.setColor(QPalette::Text, ColorFromStored(kLinkColor));
    line_->setPalette(palette);
    // The link colour is set both in the palette and in a style sheet.
    line_->setStyleSheet(QStringLiteral("color: %1;").arg(ColorFromStored(kLinkColor).name()));
    line_->setCursor(Qt::PointingHandCursor);
    // The filter catches double clicks, which open the link.
    line_->installEventFilter(this);
    // A mail link gets no file button.
    if (!mail) {
        fileButton_ = ellipsisButton(this);
        fileButton_->setObjectName(QStringLiteral("FileButton"));
        connect(fileButton_, &QToolButton::clicked, this, &DbHyperLinkEdit::chooseFile);
    }
}

QString DbHyperLinkEdit::Target() const {
    const QString text = line_->text().trimmed();
    // Non-empty text of a mail editor goes through MailLink.
    return mail_ && !text.isEmpty() ? MailLink(text) : text;
}

void DbHyperLinkEdit::chooseFile() {
    if (IsReadOnly()) return;
    const QString file = AskOpenFileName(this, RepositoryText(QStringLiteral("Abrir")), QString());
    // The absolute path of the chosen file is stored.
    if (!file.isEmpty()) SetEditValue(QFileInfo(file).absoluteFilePath());
}

bool DbHyperLinkEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == line_ && event->type() == QEvent::MouseButtonDblClick && !Target().isEmpty()) {
        const QString target = Target();
        // Text with a scheme, or starting "mailto:", opens as written; anything else, like a bare
        // host name or a file path, goes through QUrl::fromUserInput.
        OpenLinkSaid(target.contains(QStringLiteral("://")) || target.startsWith(QStringLiteral("mailto:"))
                         ? QUrl(target)
                         : QUrl::fromUserInput(target),
                     this);
        // The double click is consumed.
        return true;
    }
    return DbTextEdit::eventFilter(watched, event);
}

// --- image ---------------------------------------------------------------------------

DbImage::DbImage(QWidget* parent) : DataEditor(parent), picture_(new PictureLabel(this)) {
    SetControl(picture_);
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setMinimumSize(100, 60);
    picture_->setFrameShape(QFrame::StyledPanel);
    // The label's own context menu is replaced by the one built below.
    picture_->setContextMenuPolicy(Qt::CustomContextMenu);
    picture_->installEventFilter(this);
    showEmpty();
    connect(picture_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        const bool picture = !picture_->pixmap().isNull();
        // Copy and Save need a picture; Delete also needs the editor writable.
        menu.addAction(RepositoryText(QStringLiteral("Copiar")), this, &DbImage::CopyPicture)->setEnabled(picture);
        menu.addAction(RepositoryText(QStringLiteral("Eliminar")), this, &DbImage::DeletePicture)->setEnabled(picture && !IsReadOnly());
        menu.addAction(RepositoryText(QStringLiteral("Guardar como...")), this, &DbImage::SavePicture)->setEnabled(picture);
        menu.exec(picture_->mapToGlobal(at));
    });
}

void DbImage::showEmpty() { picture_->clear(); }

// Kept as a property of the label; ImageField() falls back to the bound field name.
void DbImage::SetImageField(const QString& fieldName) { picture_->setProperty("imageField", fieldName); }

QString DbImage::ImageField() const {
    const QString own = picture_->property("imageField").toString();
    return own.isEmpty() ? FieldName() : own;
}

// The field holds the picture's path, not its bytes.
QVariant DbImage::EditValue() const { return textOrNull(path_); }

void DbImage::LoadPicture(const QString& path) {
    path_ = path;
    // A path that is empty or not a readable picture shows empty, but path_ keeps it, so EditValue
    // still returns it.
    const QPixmap pixmap(path);
    if (pixmap.isNull()) showEmpty();
    else picture_->setPixmap(pixmap);
}

void DbImage::ShowValue(const QVariant& value) { LoadPicture(textOf(value)); }

// The record form may have loaded the picture itself: the label's picture is the one shown.
void DbImage::CopyPicture() {
    if (!picture_->pixmap().isNull()) QApplication::clipboard()->setPixmap(picture_->pixmap());
}

void DbImage::DeletePicture() {
    if (IsReadOnly()) return;
    path_.clear();
    showEmpty();
    // The field is set to NULL, subject to Write()'s own checks.
    Write(QVariant());
}

void DbImage::SavePicture() {
    if (picture_->pixmap().isNull()) return;
    const QString file = AskSaveFileNameOfKind(this, RepositoryText(QStringLiteral("Guardar como...")),
                                               QFileInfo(path_).fileName(), QStringLiteral("*.png;;*.jpg;;*.bmp"),
                                               QStringLiteral("png"));
    if (file.isEmpty()) return;
    // The format the name asks for; a name no picture format knows gets a PNG picture.
    QByteArray format = QFileInfo(file).suffix().toLower().toLatin1();
    // Example: "photo.JPG" saves as jpg, and a suffix no writer knows gets PNG bytes under that
    // name.
    if (!QImageWriter::supportedImageFormats().contains(format)) format = "png";
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The picture is encoded in memory first, then written with WriteFileReplacing.
    picture_->pixmap().save(&buffer, format.constData());
    QString error;
    if (!WriteFileReplacing(file, bytes, error)) ShowFileNotWritten(file, error);
}

bool DbImage::eventFilter(QObject* watched, QEvent* event) {
    // Runs the handler only when one is set and the editor is writable; the click is then
    // consumed.
    if (watched == picture_ && event->type() == QEvent::MouseButtonDblClick && doubleClick_ && !IsReadOnly()) {
        doubleClick_(*this);
        return true;
    }
    return DataEditor::eventFilter(watched, event);
}

// --- colour --------------------------------------------------------------------------

namespace {
DbColorBox::ColorChooser& colorChooser() {
    // One chooser is shared by every colour box.
    static DbColorBox::ColorChooser chooser;
    return chooser;
}
}  // namespace

DbColorBox::ColorChooser DbColorBox::SetColorChooser(ColorChooser chooser) {
    // The previous chooser is returned, so a caller can put it back.
    ColorChooser previous = std::move(colorChooser());
    colorChooser() = std::move(chooser);
    return previous;
}

DbColorBox::DbColorBox(QWidget* parent) : DataEditor(parent), button_(new QToolButton(this)) {
    SetControl(button_);
    button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(button_, &QToolButton::clicked, this, &DbColorBox::ChooseColor);
    // Starts showing NULL.
    ShowValue(QVariant());
}

QVariant DbColorBox::EditValue() const { return stored_; }

void DbColorBox::ShowValue(const QVariant& value) {
    // The value is held as a 64-bit integer.
    stored_ = value.isValid() ? QVariant(value.toLongLong()) : QVariant();
    if (!stored_.isValid()) {
        button_->setIcon(QIcon());
        button_->setText(RepositoryText(QStringLiteral("Seleccionar color")));
        return;
    }
    const QColor color = ColorFromStored(stored_.toLongLong());
    QPixmap swatch(24, 14);
    swatch.fill(color);
    // A mid grey frame: a white swatch on a light skin and a black one on a dark skin show too.
    QPainter frame(&swatch);
    frame.setPen(QColor(0x80, 0x80, 0x80));
    frame.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    frame.end();
    button_->setIcon(QIcon(swatch));
    // The button names the colour as #rrggbb.
    button_->setText(color.name());
}

void DbColorBox::ApplyReadOnly(bool readOnly) { button_->setEnabled(!readOnly); }

void DbColorBox::ChooseColor() {
    if (IsReadOnly()) return;
    // NULL starts the choice at white.
    const QColor initial = stored_.isValid() ? ColorFromStored(stored_.toLongLong()) : QColor(Qt::white);
    // A chooser set with SetColorChooser is used in place of the dialog.
    const QColor chosen = colorChooser() ? colorChooser()(this, initial)
                                         : QColorDialog::getColor(initial, this, RepositoryText(QStringLiteral("Seleccionar color")));
    // An invalid colour, as from a cancelled dialog, writes nothing.
    if (chosen.isValid()) SetEditValue(qint64(StoredFromColor(chosen)));
}
