#pragma once
// The notepad: a small rich-text word processor for the user's running notes
// ("brimnotas.rtf" of the data folder) or any RTF file. Its commands are the shared
// rich-text commands; it adds Save, the close question and the right-click menus.
// Closing releases a modeless notepad; a modal one belongs to the window that ran it.
#include <QDialog>

#include <functional>
#include <memory>

class QMenu;
class QTextEdit;
class RichTextCommands;
namespace Ui { class TFormBrimNotesMain; }

class TFormBrimNotesMain : public QDialog {
    Q_OBJECT
public:
    // `ribbonVisible`: the main window shows its ribbon (otherwise the classic bars);
    // `translate` is the main window's form translation (may be empty).
    TFormBrimNotesMain(QWidget* owner, bool ribbonVisible, const std::function<void(QWidget*)>& translate = {});
    ~TFormBrimNotesMain() override;

    QTextEdit* GetRichEdit() const;
    RichTextCommands& Commands() const { return *commands_; }
    void SetFileName(const QString& path);
    void SetModified(bool on);
    void EnableEditing(bool on);
    // Loads an RTF file into the editor as the current, unmodified document.
    void LoadFile(const QString& path);

    QMenu* RibbonPopup() const { return ribbonPopup_; }
    QMenu* BarPopup() const { return barPopup_; }

    void done(int result) override;   // FormCloseQuery

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;   // RichEditMouseDown
    void changeEvent(QEvent* event) override;                     // FormActivate; a language switch

private:
    void CreateBars(bool ribbonVisible);
    void dxBarButtonSaveClick();
    bool FormCloseQuery();

    std::unique_ptr<Ui::TFormBrimNotesMain> ui_;
    RichTextCommands* commands_;
    bool ribbonVisible_;
    QMenu* ribbonPopup_ = nullptr;
    QMenu* barPopup_ = nullptr;
};
