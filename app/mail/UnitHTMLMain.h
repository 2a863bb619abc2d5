#pragma once
// "BrimEditor": the window in which the user writes an e-mail before it is sent. The header
// fields sit above the body, which is an HTML document edited in place (visual mode) or a
// plain text (source mode, and the "Código HTML" tab). The composer sends nothing: its owner
// fills it, shows it and, when it closes with "Enviar", reads the fields and the body.
// Whatever the user last typed, in either mode, is what the body holds when it closes.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Connection;
class ContactLookupBox;
class QAction;
class QComboBox;
class QFontComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QTimer;
class QWebEngineView;
class Ribbon;
class RibbonTab;
class TColorPickerController;
namespace Ui { class TFormHTMLMain; }

struct ComposerEnvironment {
    std::function<QString(const QString&)> translate;   // Spanish text to the current language
    std::function<void(QWidget*)> translateForm;        // the program's window translation
    // The dialogs a test answers instead of a person: the link's address (none: cancelled)
    // and the printer set-up (false: cancelled).
    std::function<std::optional<QString>(QWidget* parent, const QString& title)> askLink;
    std::function<bool(QWidget* parent, QPrinter& printer)> askPrinter;
};

class TFormHTMLMain : public QDialog {
    Q_OBJECT
public:
    explicit TFormHTMLMain(QWidget* owner = nullptr, ComposerEnvironment environment = {});
    ~TFormHTMLMain() override;

    // The document the first activation loads; the new-message template at first.
    QString PendingHtml;
    static const QString kNewDocument;

    QComboBox* EditPara;
    QComboBox* EditCC;
    QComboBox* EditBCC;
    QLineEdit* EditAsunto;
    QLineEdit* EditAdjunto;
    QPlainTextEdit* cxMemoHTML;
    QPushButton* cxButton1;
    QWebEngineView* CppWebBrowser1;
    QAction* dxBarButtonImportanciaAlta;
    QAction* dxBarButtonImportanciaBaja;
    QAction* dxBarButtonConfirmar;

    void SetVisualMode(bool visual);
    bool SourceMode() const { return sourceMode_; }
    // The contacts the three address lists look up as the user types, by name or address,
    // each listed as "address (name)"; null: the lists stay empty.
    void SetAddressQuery(Connection* contacts);
    // The message came back from a send that failed: closing asks even when it is unchanged.
    bool HoldsUnsentMessage = false;
    // The body "Enviar" read as it closed the window: what is to be sent.
    QString SentBody;
    // The body as it stands: the memo in source mode, the document otherwise (an edit in
    // "Código HTML" included).
    QString BodyText();

    void FormActivate();   // the first time: loads PendingHtml into the editor
    void FocusDocument();

    Ribbon* dxRibbon1() const { return ribbon_; }
    RibbonTab* Tab(const char* objectName) const;
    QAction* Action(const char* objectName) const;
    TColorPickerController* FontColors() const { return fontColors_; }
    TColorPickerController* ParagraphColors() const { return paraColors_; }
    void UpdateRibbonState();   // what TimerActions does every 200 ms

    void reject() override;   // asks before discarding a message the user changed or that did not go
    void setVisible(bool visible) override;   // maximised when the screen cannot hold it whole

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString tr_(const char* spanish) const;
    void buildRibbon();
    QAction* addAction(const char* name, const char* caption, std::function<void()> handler);
    void tabChanging(RibbonTab* from, RibbonTab* to);
    void applyMemoToEditor();
    void showRibbonState(const QVariant& state);

    void send();
    QStringList messageAsShown();   // the fields and the body, to tell whether the user changed them
    void newDocument();
    void openDocument();
    void saveDocument();
    void printDocument();
    void attachFile();
    void insertImage();
    void insertLink();
    void insertTable();
    void tableProperties();

    std::unique_ptr<Ui::TFormHTMLMain> ui_;
    ComposerEnvironment environment_;
    Ribbon* ribbon_ = nullptr;
    QFontComboBox* cmbFont_ = nullptr;
    QComboBox* cmbFontSize_ = nullptr;
    TColorPickerController* fontColors_ = nullptr;
    TColorPickerController* paraColors_ = nullptr;
    QTimer* timerActions_ = nullptr;
    std::vector<ContactLookupBox*> addressLists_;
    QString lastHtml_;   // what "Código HTML" showed last
    QStringList openedMessage_;   // the message as it opened
    bool sourceMode_ = false;
    bool activated_ = false;
    bool updating_ = false;
    bool querying_ = false;
};
