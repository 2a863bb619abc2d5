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
constexpr int kResultLines = 4;

// A collection answers a listing with these credentials; an empty address book is not
// asked. What is wrong with the address itself is said in the program's language; what the
// server says comes as the store reports it.
bool Answers(DavStore::Kind kind, const QString& address, const QString& user, const QString& password,
             int timeoutSeconds, const std::function<QString(const QString&)>& translate, QString& reason) {
    if (address.isEmpty() && kind == DavStore::Kind::Contacts) return true;
    if (address.isEmpty()) {
        reason = translate(QStringLiteral("Escriba la dirección del calendario."));
        return false;
    }
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        reason = translate(QStringLiteral("%1 no es una dirección http ni https.")).arg(address);
        return false;
    }
    DavStore store(kind, url, user, password, timeoutSeconds);
    std::vector<PimItem> items;
    return store.List(items, reason);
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
    ui_->EditCarpeta->setText(QDir::toNativeSeparators(defaultFolder));
    ui_->RadioServidor->setChecked(true);
    chooseKind();
    connect(ui_->RadioServidor, &QRadioButton::toggled, this, &TFormSyncSetup::chooseKind);
    connect(ui_->ButtonProbar, &QPushButton::clicked, this, &TFormSyncSetup::tested);
    connect(ui_->ButtonAceptar, &QPushButton::clicked, this, &TFormSyncSetup::accepted);
    connect(ui_->ButtonCancelar, &QPushButton::clicked, this, &QDialog::reject);
    shown_ = typed();
}

QStringList TFormSyncSetup::typed() const {
    return {QString::number(ui_->RadioServidor->isChecked()), ui_->EditCalendario->text(), ui_->EditContactos->text(),
            ui_->EditUsuario->text(),   ui_->EditContrasena->text(),  ui_->EditCarpeta->text()};
}

void TFormSyncSetup::done(int result) {
    if (result != QDialog::Accepted && typed() != shown_) {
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
    ui_->LabelResultado->clear();
}

bool TFormSyncSetup::test(QString& reason) {
    if (ui_->RadioServidor->isChecked()) {
        const QString user = ui_->EditUsuario->text();
        const QString password = ui_->EditContrasena->text();
        const auto answers = [&](DavStore::Kind kind, const QLineEdit* address) {
            return Answers(kind, address->text().trimmed(), user, password, testTimeoutSeconds_, translate_, reason);
        };
        return answers(DavStore::Kind::Calendar, ui_->EditCalendario) && answers(DavStore::Kind::Contacts, ui_->EditContactos);
    }
    const QString folder = QDir::fromNativeSeparators(ui_->EditCarpeta->text().trimmed());
    if (folder.isEmpty() || !QDir().mkpath(folder) || !QFileInfo(folder).isWritable()) {
        reason = translate_(QStringLiteral("No se puede crear la carpeta %1 ni escribir en ella.")).arg(folder);
        return false;
    }
    return true;
}

void TFormSyncSetup::showResult(bool works, const QString& reason) {
    ui_->LabelResultado->setText(works ? translate_(QStringLiteral("La conexión funciona."))
                                       : translate_(QStringLiteral("No se pudo conectar:")) + u'\n' + reason);
}

void TFormSyncSetup::tested() {
    QString reason;
    showResult(test(reason), reason);
}

void TFormSyncSetup::accepted() {
    QString reason;
    if (!test(reason)) {
        showResult(false, reason);
        return;
    }
    const bool server = ui_->RadioServidor->isChecked();
    settings_.eraseSection(kSection);
    settings_.writeString(kSection, QStringLiteral("Backend"), server ? QStringLiteral("dav") : QStringLiteral("folder"));
    if (server) {
        settings_.writeString(kSection, QStringLiteral("CalendarUrl"), ui_->EditCalendario->text().trimmed());
        settings_.writeString(kSection, QStringLiteral("ContactsUrl"), ui_->EditContactos->text().trimmed());
        settings_.writeString(kSection, QStringLiteral("User"), ui_->EditUsuario->text());
        settings_.writeString(kSection, QStringLiteral("Password"), ui_->EditContrasena->text());
    } else {
        settings_.writeString(kSection, QStringLiteral("Folder"),
                              QDir::fromNativeSeparators(ui_->EditCarpeta->text().trimmed()));
    }
    // Owner-only before the password is written, so it is never readable by others.
    QString error;
    if (!WriteFileReplacing(settingsFile_, settings_.toBytes(), error, FileAccess::OwnerOnly)) {
        ui_->LabelResultado->setText(translate_(QStringLiteral("No se pudo guardar la configuración.")) + u'\n' +
                                     error);
        return;
    }
    accept();
}
