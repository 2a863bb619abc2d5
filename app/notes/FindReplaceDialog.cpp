/*
 * Builds one dialog whose mode is fixed at construction; the replace label, edit and both replace
 * buttons show only in Replace mode. Each button sets replaceAll_ before raising Find or Replace.
 * A slot that reads ReplaceAll() while the signal runs therefore learns whether Replace All
 * started it. Cancel only hides the dialog, through reject.
 */
#include "notes/FindReplaceDialog.h"

#include "ui_FindReplaceDialog.h"

FindReplaceDialog::FindReplaceDialog(Mode mode, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::FindReplaceDialog>()), mode_(mode) {
    ui_->setupUi(this);
    const bool replacing = mode == Mode::Replace;
    setWindowTitle(replacing ? QStringLiteral("Reemplazar") : QStringLiteral("Buscar"));
    for (QWidget* widget : {static_cast<QWidget*>(ui_->LabelReplace), static_cast<QWidget*>(ui_->EditReplace),
                            static_cast<QWidget*>(ui_->ButtonReplace), static_cast<QWidget*>(ui_->ButtonReplaceAll)})
        widget->setVisible(replacing);
    connect(ui_->ButtonFindNext, &QPushButton::clicked, this, &FindReplaceDialog::FindNext);
    connect(ui_->ButtonReplace, &QPushButton::clicked, this, &FindReplaceDialog::ReplaceNext);
    connect(ui_->ButtonReplaceAll, &QPushButton::clicked, this, &FindReplaceDialog::ReplaceEverything);
    connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

FindReplaceDialog::~FindReplaceDialog() = default;

void FindReplaceDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ui_->EditFind->setFocus();
    ui_->EditFind->selectAll();
}

QString FindReplaceDialog::FindText() const { return ui_->EditFind->text(); }
QString FindReplaceDialog::ReplaceText() const { return ui_->EditReplace->text(); }
bool FindReplaceDialog::MatchCase() const { return ui_->CheckMatchCase->isChecked(); }
bool FindReplaceDialog::WholeWord() const { return ui_->CheckWholeWord->isChecked(); }
void FindReplaceDialog::SetFindText(const QString& text) { ui_->EditFind->setText(text); }
void FindReplaceDialog::SetReplaceText(const QString& text) { ui_->EditReplace->setText(text); }
void FindReplaceDialog::SetMatchCase(bool on) { ui_->CheckMatchCase->setChecked(on); }
void FindReplaceDialog::SetWholeWord(bool on) { ui_->CheckWholeWord->setChecked(on); }

void FindReplaceDialog::FindNext() {
    replaceAll_ = false;
    emit Find();
}

void FindReplaceDialog::ReplaceNext() {
    replaceAll_ = false;
    emit Replace();
}

void FindReplaceDialog::ReplaceEverything() {
    // The flag holds only while Replace is emitted. Connected slots in the same thread run before
    // emit returns, and clearing the flag afterwards keeps a later Find or single Replace from
    // seeing it.
    replaceAll_ = true;
    emit Replace();
    replaceAll_ = false;
}
