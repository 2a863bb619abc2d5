#pragma once
// The note editor: one rich-text note of a contact (a row of CONTACTOS_NOTAS), written,
// changed, or looked at before deletion. The opener attaches the dataset holding the
// row, sets EditMode (1 create, 2 modify, 3 delete) and stores or deletes the row when
// the window returns OK; the window edits RTF and ID_CONTACTOS and stamps Fecha.
#include <QDateTime>
#include <QDialog>

#include <functional>
#include <memory>

class Connection;
class ContactLookupBox;
class TDataSource;
class DbRichEdit;
class QComboBox;
class QTextEdit;
class QToolButton;
class RichTextCommands;
namespace Ui { class TFormArticulos; }

class TFormArticulos : public QDialog {
    Q_OBJECT
public:
    // `contacts` is where the contact box looks up the names typed; `translate` is the main window's form
    // translation (may be empty).
    TFormArticulos(QWidget* owner, Connection& contacts, const std::function<void(QWidget*)>& translate = {});
    ~TFormArticulos() override;

    TDataSource* DataSourceMaster = nullptr;
    int EditMode = 0;                          // 0 view, 1 create, 2 modify, 3 delete
    std::function<QDateTime()> Now;            // the clock that stamps Fecha

    QTextEdit* GetRichEdit() const;
    RichTextCommands& Commands() const { return *commands_; }
    QWidget* pnlCaption() const;
    QComboBox* ContactBox() const;
    QToolButton* ContactButton() const { return contactButton_; }
    // The contacts list as a picker over the main window; its chosen row becomes the
    // note's contact, nothing changes when it is cancelled.
    void ContactButtonClick();
    void ShowCaptionPanel(bool on);

    void done(int result) override;   // FormCloseQuery

protected:
    void showEvent(QShowEvent* event) override;   // FormShow
    void changeEvent(QEvent* event) override;     // FormActivate
    void keyPressEvent(QKeyEvent* event) override;   // Enter confirms a deletion

private:
    void CreateBars();
    void ShowContact();
    void ContactChosen(int index);
    bool FormCloseQuery(int result);

    std::unique_ptr<Ui::TFormArticulos> ui_;
    Connection& contacts_;
    DbRichEdit* richEdit_;
    RichTextCommands* commands_;
    QAction* delete_ = nullptr;
    QToolButton* contactButton_ = nullptr;
    ContactLookupBox* contactBox_ = nullptr;
    QString shownText_;   // the note as the window showed it
};
