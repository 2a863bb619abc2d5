#pragma once
// The editors the edit repository gives, each a DataEditor around one control.
#include "platform/editors/DataEditor.h"
#include "platform/editors/TypedNumber.h"

#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class TypedDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTextEdit;
class QToolButton;

// The link colour of brimLink and brimMail, as the repository stores colours.
constexpr qint64 kLinkColor = 12412672;

// A line of text: brimText, and the base of the editors that show text in a line.
class DbTextEdit : public DataEditor {
    Q_OBJECT
public:
    explicit DbTextEdit(QWidget* parent = nullptr);
    QVariant EditValue() const override;
    QLineEdit* Line() const { return line_; }

protected:
    void ShowValue(const QVariant& value) override;
    void ApplyReadOnly(bool readOnly) override;
    void ApplyColumnWidth(int characters) override;
    QLineEdit* line_;
};

// A line with an ellipsis button at its end: brimButtonEdit.
class DbButtonEdit : public DbTextEdit {
    Q_OBJECT
public:
    explicit DbButtonEdit(QWidget* parent = nullptr);
    QToolButton* Button() const { return button_; }
signals:
    void ButtonClicked();

private:
    QToolButton* button_;
};

// A number shown in its item's format and typed plainly: brimFloat, brimInt,
// brimPercent2d, brimMoney, brimMoneyTotal (right-aligned) and brimCalcMoney, whose
// button opens the calculator. What is typed is read as the language writes numbers
// (TypedNumber.h); text that names no number, or one the field cannot hold as typed, is
// refused as the date editor refuses a date, when the editor is left and on Commit(). A
// value only looked at is never read again, so a visit changes nothing.
class DbNumberEdit : public DataEditor {
    Q_OBJECT
public:
    DbNumberEdit(std::function<QString(double)> format, bool calculator, QWidget* parent = nullptr);
    QVariant EditValue() const override;
    QLineEdit* Line() const { return line_; }
    QToolButton* CalculatorButton() const { return calculatorButton_; }
    QString DisplayText(const QVariant& value) const;
    // False, with the message shown once in a step of the user's and the cursor in the
    // editor, while the text names no number the field can hold.
    bool Commit() { return commit(true); }
    bool HoldsRefusedText() const;
    // The name a refusal gives the field (by default the bound field's label).
    void SetCaption(const QString& caption) { caption_ = caption; }
    QString Caption() const;

protected:
    void ShowValue(const QVariant& value) override;
    void ApplyReadOnly(bool readOnly) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showCalculator();
    bool commit(bool keepFocus);
    TypedNumber read(const QString& text) const;
    std::function<QString(double)> format_;
    QLineEdit* line_;
    QToolButton* calculatorButton_ = nullptr;
    QVariant shown_;        // the field's value, as last shown or taken
    bool typed_ = false;    // the text is the user's, not the value shown
    QString caption_;
};

// Every way a window saves asks this first: what the user typed into its date and number
// editors and was not taken yet (OK pressed without leaving the field) is taken now, the
// focused editor first. False at the first whose text names no value its field can hold:
// its page is shown, the reason said, and it keeps its text with the cursor after it.
bool CommitTypedValues(QWidget* window);
// Whether a date or number editor of the window holds text it has not taken: a change the
// window asks about before closing.
bool HoldsUntakenText(const QWidget* window);

// A date that may be empty: brimDate. Typed in the language's short form or picked in
// its calendar; emptied, it holds NULL.
class DbDateEdit : public DataEditor {
    Q_OBJECT
public:
    explicit DbDateEdit(QWidget* parent = nullptr);
    QVariant EditValue() const override;
    TypedDateEdit* DateEdit() const { return date_; }

protected:
    void ShowValue(const QVariant& value) override;
    void ApplyReadOnly(bool readOnly) override;

private:
    TypedDateEdit* date_;
};

// brimCheckBox (posts at once) and brimCheckBoxImg (read only); NULL shows unchecked.
class DbCheckBox : public DataEditor {
    Q_OBJECT
public:
    explicit DbCheckBox(QWidget* parent = nullptr);
    QVariant EditValue() const override;
    QCheckBox* CheckBox() const { return check_; }

protected:
    void ShowValue(const QVariant& value) override;
    void ApplyReadOnly(bool readOnly) override;

private:
    QCheckBox* check_;
    bool null_ = true;       // NULL until the user clicks
};

// brimComboBox: only the listed values, chosen by typing them (ListBoxKeys), posted at once. A stored value outside the list shows as it is, as one more item
// ahead of the list for as long as the row holds it. New items show the field's value again, so a box
// bound before its list is filled still shows what is stored.
class DbComboBox : public DataEditor {
    Q_OBJECT
public:
    explicit DbComboBox(QWidget* parent = nullptr);
    void SetItems(const QStringList& items);
    QStringList Items() const;   // the listed values, without a stored one outside them
    QVariant EditValue() const override;
    QComboBox* ComboBox() const { return combo_; }

protected:
    void ShowValue(const QVariant& value) override;
    void ApplyReadOnly(bool readOnly) override;

private:
    QComboBox* combo_;
    bool strayShown_ = false;   // the first item is a stored value outside the list
};

// brimMemo: plain text over several lines.
class DbMemo : public DataEditor {
    Q_OBJECT
public:
    explicit DbMemo(QWidget* parent = nullptr);
    QVariant EditValue() const override;
    QPlainTextEdit* Memo() const { return memo_; }

protected:
    void ShowValue(const QVariant& value) override;
    void ApplyReadOnly(bool readOnly) override;

private:
    QPlainTextEdit* memo_;
};

// brimRTF: rich text kept as RTF in the field.
class DbRichEdit : public DataEditor {
    Q_OBJECT
public:
    explicit DbRichEdit(QWidget* parent = nullptr);
    QVariant EditValue() const override;
    QTextEdit* Editor() const { return edit_; }

protected:
    void ShowValue(const QVariant& value) override;
    void ApplyReadOnly(bool readOnly) override;

private:
    QTextEdit* edit_;
};

// A line that shows the field's text and a button that opens it in a pop-up editor:
// brimMemoPopup and brimBlob (plain text), brimRTFPopup (rich text, the line hidden).
class DbPopupEdit : public DataEditor {
    Q_OBJECT
public:
    enum class Content { PlainText, RichText };
    DbPopupEdit(Content content, QWidget* parent = nullptr);
    QVariant EditValue() const override;
    QLineEdit* Line() const { return line_; }
    QToolButton* Button() const { return button_; }
    // The pop-up's editor while it is open, else null.
    QWidget* PopupEditor() const { return popupEditor_; }
    void ShowPopup();
    void ClosePopup();          // the pop-up's text goes into the field

private:
    void ShowValue(const QVariant& value) override;
    void ApplyReadOnly(bool readOnly) override;
    Content content_;
    QLineEdit* line_;
    QToolButton* button_;
    QVariant value_;
    // Empty once the pop-up is gone, also while this editor is being destroyed with it.
    QPointer<QWidget> popup_;
    QPointer<QWidget> popupEditor_;
};

// brimLink and brimMail: a link in the link colour; a double click opens it ("mailto:"
// for mail). brimLink's file button puts a chosen file's full name.
class DbHyperLinkEdit : public DbTextEdit {
    Q_OBJECT
public:
    DbHyperLinkEdit(bool mail, QWidget* parent = nullptr);
    QToolButton* FileButton() const { return fileButton_; }
    QString Target() const;      // what opening the link opens

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void chooseFile();
    bool mail_;
    QToolButton* fileButton_ = nullptr;
};

// brimImage: the picture whose file path the field holds; "Doble clic..." while empty;
// its menu copies, deletes and saves the picture. A double click calls the handler
// given (the list window picks a file). The inner label carries the property
// "imageField", by which the record form shows and clears it.
class DbImage : public DataEditor {
    Q_OBJECT
public:
    explicit DbImage(QWidget* parent = nullptr);
    QVariant EditValue() const override;
    QLabel* Picture() const { return picture_; }
    void SetImageField(const QString& fieldName);      // for an image not bound to a source
    QString ImageField() const;
    void LoadPicture(const QString& path);
    void SetDoubleClickHandler(std::function<void(DbImage&)> handler) { doubleClick_ = std::move(handler); }
    void CopyPicture();
    void DeletePicture();
    void SavePicture();

protected:
    void ShowValue(const QVariant& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showEmpty();
    QLabel* picture_;
    QString path_;
    std::function<void(DbImage&)> doubleClick_;
};

// The colour box: any colour, "Seleccionar color" while none is chosen, stored as the
// database keeps colours (0x00BBGGRR).
class DbColorBox : public DataEditor {
    Q_OBJECT
public:
    explicit DbColorBox(QWidget* parent = nullptr);
    QVariant EditValue() const override;
    QToolButton* Button() const { return button_; }
    void ChooseColor();
    // The colour dialog; tests answer instead of a person (invalid: cancelled).
    using ColorChooser = std::function<QColor(QWidget* parent, const QColor& initial)>;
    static ColorChooser SetColorChooser(ColorChooser chooser);

protected:
    void ShowValue(const QVariant& value) override;
    void ApplyReadOnly(bool readOnly) override;

private:
    QToolButton* button_;
    QVariant stored_;
};
