/*
 * Runs the window that chooses and checks where synchronisation is kept, and writes the choice
 * into cfg.ini. The constructor fills the fields from [Sync] and records typed() in shown_, which
 * done() later compares against to spot unsaved edits. test() either lists each DAV collection,
 * holding the store in running_ while it waits so that done() can cancel it, or makes the folder.
 * accepted() runs test(), saves only if nothing changed meanwhile, and then closes through
 * accept().
 */
#include "sync/UnitFormSyncSetup.h"

#include "shell/MessageDlg.h"
#include "platform/data/FileReplacing.h"
#include "platform/data/IniFile.h"
#include "platform/pim/DavStore.h"
#include "ui_FormSyncSetup.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kSection = QStringLiteral("Sync");
// The result area is sized for this many text lines; longer answers scroll.
constexpr int kResultLines = 4;

// What is wrong with an address itself, in the program's language; empty when it can be
// asked. An empty address book is not asked.
QString AddressFault(DavStore::Kind kind, const QString& address, const std::function<QString(const QString&)>& translate) {
    if (address.isEmpty())
        return kind == DavStore::Kind::Contacts ? QString()
                                                : translate(QStringLiteral("Escriba la dirección del calendario."));
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return translate(QStringLiteral("%1 no es una dirección http ni https.")).arg(address);
    return {};
}

}  // namespace

TFormSyncSetup::TFormSyncSetup(QWidget* owner, IniFile& settings, QString settingsFile, const QString& defaultFolder,
                               std::function<QString(const QString&)> translate)
    : QDialog(owner), ui_(new Ui::TFormSyncSetup), settings_(settings), settingsFile_(std::move(settingsFile)),
      translate_(std::move(translate)) {
    ui_->setupUi(this);
    // The answer has a fixed room from the start, scrolled when it needs more: the fields
    // and buttons never move under the pointer, however long the answer.
    ui_->ScrollResultado->setFixedHeight(kResultLines * fontMetrics().lineSpacing() +
                                         2 * ui_->LabelResultado->margin());
    // Opened again, it shows what is kept, so a changed address or password is all there
    // is to type.
    const auto kept = [&](const char* key) { return settings_.readString(kSection, QString::fromLatin1(key), QString()); };
    const QString folder = kept("Folder");
    ui_->EditCarpeta->setText(QDir::toNativeSeparators(folder.isEmpty() ? defaultFolder : folder));
    ui_->EditCalendario->setText(kept("CalendarUrl"));
    ui_->EditContactos->setText(kept("ContactsUrl"));
    ui_->EditUsuario->setText(kept("User"));
    ui_->EditContrasena->setText(kept("Password"));
    // With no [Sync] section the server choice is preselected; a kept section whose Backend is
    // missing or anything but "dav" selects the folder.
    const bool folderKept = settings_.sectionExists(kSection) &&
                            kept("Backend").compare(QLatin1String("dav"), Qt::CaseInsensitive) != 0;
    (folderKept ? ui_->RadioCarpeta : ui_->RadioServidor)->setChecked(true);
    // Called once by hand because the signal below is connected afterwards; this sets the first
    // enabled state.
    chooseKind();
    // One toggled connection covers both choices, because checking the folder unchecks the server
    // button and emits toggled(false).
    connect(ui_->RadioServidor, &QRadioButton::toggled, this, &TFormSyncSetup::chooseKind);
    connect(ui_->ButtonProbar, &QPushButton::clicked, this, &TFormSyncSetup::tested);
    connect(ui_->ButtonAceptar, &QPushButton::clicked, this, &TFormSyncSetup::accepted);
    connect(ui_->ButtonCancelar, &QPushButton::clicked, this, &QDialog::reject);
    // Taken after every field and choice is filled, so only the user's own edits make typed()
    // differ from it.
    shown_ = typed();
}

// The choice enters the list as "1" or "0", so switching kind alone also counts as a change.
QStringList TFormSyncSetup::typed() const {
    return {QString::number(ui_->RadioServidor->isChecked()), ui_->EditCalendario->text(), ui_->EditContactos->text(),
            ui_->EditUsuario->text(),   ui_->EditContrasena->text(),  ui_->EditCarpeta->text()};
}

void TFormSyncSetup::done(int result) {
    // running_ is set only while test() waits on a store, so here closing cancels the request and
    // keeps the window; the cancelled_ flag makes showResult report a cancellation.
    if (running_) {
        cancelled_ = true;
        running_->Cancel();
        return;
    }
    if (result != QDialog::Accepted && typed() != shown_) {
        // Yes runs accepted(), which closes through accept() only when the test and the save
        // succeed; otherwise the window stays. Any answer but No returns without closing.
        const int answer = AskSaveChangesBeforeClosing();
        if (answer == mrYes) accepted();
        if (answer != mrNo) return;
    }
    QDialog::done(result);
}

TFormSyncSetup::~TFormSyncSetup() = default;

void TFormSyncSetup::chooseKind() {
    const bool server = ui_->RadioServidor->isChecked();
    for (QWidget* field : {static_cast<QWidget*>(ui_->EditCalendario), static_cast<QWidget*>(ui_->EditContactos),
                           static_cast<QWidget*>(ui_->EditUsuario), static_cast<QWidget*>(ui_->EditContrasena)})
        field->setEnabled(server);
    ui_->EditCarpeta->setEnabled(!server);
    // An earlier answer belonged to the previous kind, so it is cleared.
    ui_->LabelResultado->clear();
}

bool TFormSyncSetup::test(QString& reason) {
    if (ui_->RadioServidor->isChecked()) {
        // Each call leaves its failure in `reason`; because of the && below, the contacts address
        // is not asked when the calendar fails.
        const auto answers = [&](DavStore::Kind kind, const QLineEdit* field) {
            const QString address = field->text().trimmed();
            reason = AddressFault(kind, address, translate_);
            if (!reason.isEmpty()) return false;
            if (address.isEmpty()) return true;
            // The wait takes the user's keys and paints the window; only Cancel acts meanwhile.
            DavStore store(kind, QUrl(address, QUrl::StrictMode), ui_->EditUsuario->text(), ui_->EditContrasena->text(),
                           testTimeoutSeconds_);
            store.SetWaitTakesInput(true);
            ui_->LabelResultado->setText(translate_(QStringLiteral("Probando la conexión con %1…")).arg(address));
            // Points at a local store and is cleared right after List returns, so done() can
            // cancel only while the store exists.
            running_ = &store;
            std::vector<PimItem> items;
            const bool listed = store.List(items, reason);
            running_ = nullptr;
            return listed;
        };
        // The buttons are disabled because the wait still takes input, and a second test or save
        // must not start inside the first.
        cancelled_ = false;
        ui_->ButtonProbar->setEnabled(false);
        ui_->ButtonAceptar->setEnabled(false);
        const bool works = answers(DavStore::Kind::Calendar, ui_->EditCalendario) &&
                           answers(DavStore::Kind::Contacts, ui_->EditContactos);
        ui_->ButtonProbar->setEnabled(true);
        ui_->ButtonAceptar->setEnabled(true);
        return works;
    }
    const QString folder = QDir::fromNativeSeparators(ui_->EditCarpeta->text().trimmed());
    // mkpath also succeeds for a folder that already exists; writability is then checked
    // separately.
    if (folder.isEmpty() || !QDir().mkpath(folder) || !QFileInfo(folder).isWritable()) {
        reason = translate_(QStringLiteral("No se puede crear la carpeta %1 ni escribir en ella.")).arg(folder);
        return false;
    }
    return true;
}

void TFormSyncSetup::showResult(bool works, const QString& reason) {
    // cancelled_ matters only for a failed test, since a cancelled request makes List return
    // false.
    ui_->LabelResultado->setText(works        ? translate_(QStringLiteral("La conexión funciona."))
                                 : cancelled_ ? translate_(QStringLiteral("La prueba de conexión se ha cancelado."))
                                              : translate_(QStringLiteral("No se pudo conectar:")) + u'\n' + reason);
}

void TFormSyncSetup::tested() {
    QString reason;
    showResult(test(reason), reason);
}

void TFormSyncSetup::accepted() {
    const QStringList tried = typed();
    QString reason;
    if (!test(reason)) {
        showResult(false, reason);
        return;
    }
    // Typed while the test ran: what is kept must be what was tried.
    if (typed() != tried) {
        showResult(true, reason);
        return;
    }
    // The keys of the other kind go (a folder keeps no password); the others, such as a
    // time-out written by hand, stay.
    const bool server = ui_->RadioServidor->isChecked();
    settings_.writeString(kSection, QStringLiteral("Backend"), server ? QStringLiteral("dav") : QStringLiteral("folder"));
    const QList<std::pair<QString, QString>> serverKeys = {
        {QStringLiteral("CalendarUrl"), ui_->EditCalendario->text().trimmed()},
        {QStringLiteral("ContactsUrl"), ui_->EditContactos->text().trimmed()},
        {QStringLiteral("User"), ui_->EditUsuario->text()},
        {QStringLiteral("Password"), ui_->EditContrasena->text()}};
    // Only the four server keys are written or deleted here; any other [Sync] key keeps its value.
    for (const auto& [key, value] : serverKeys) {
        if (server) settings_.writeString(kSection, key, value);
        else settings_.deleteKey(kSection, key);
    }
    if (server) settings_.deleteKey(kSection, QStringLiteral("Folder"));
    else settings_.writeString(kSection, QStringLiteral("Folder"), QDir::fromNativeSeparators(ui_->EditCarpeta->text().trimmed()));
    // Owner-only before the password is written, so it is never readable by others.
    QString error;
    // The whole settings content replaces the file; on failure the window stays open with the
    // error, and the new keys remain only in memory.
    if (!WriteFileReplacing(settingsFile_, settings_.toBytes(), error, FileAccess::OwnerOnly)) {
        ui_->LabelResultado->setText(translate_(QStringLiteral("No se pudo guardar la configuración.")) + u'\n' +
                                     error);
        return;
    }
    // accept() passes Accepted to done(), which therefore skips the unsaved-changes question.
    accept();
}
