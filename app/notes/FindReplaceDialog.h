#pragma once
// The find and the replace dialog of the rich-text editors: find text, replace text,
// match case and whole word. It searches nothing itself; it raises Find and Replace and
// the editor's commands do the work. The find dialog searches backward from the
// selection (its direction is hidden); the replace dialog searches forward.
#include <QDialog>

#include <memory>

namespace Ui { class FindReplaceDialog; }

class FindReplaceDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Find, Replace };
    FindReplaceDialog(Mode mode, QWidget* parent);
    ~FindReplaceDialog() override;

    QString FindText() const;
    QString ReplaceText() const;
    bool Down() const { return mode_ == Mode::Replace; }
    bool MatchCase() const;
    bool WholeWord() const;
    bool ReplaceAll() const { return replaceAll_; }

    void SetFindText(const QString& text);
    void SetReplaceText(const QString& text);
    void SetMatchCase(bool on);
    void SetWholeWord(bool on);

    // What the buttons do, callable so tests need no clicks on a hidden dialog.
    void FindNext();
    void ReplaceNext();
    void ReplaceEverything();

signals:
    void Find();      // FindOne
    void Replace();   // ReplaceOne

protected:
    // Each showing starts in the text to find, selected, so that what is typed replaces it.
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::FindReplaceDialog> ui_;
    Mode mode_;
    bool replaceAll_ = false;
};
