/*
 * Builds and runs the set-up window over the main window's settings row. Its five pages hold
 * editors made by bound() and tied to that row through source_. The password boxes, pictures, font
 * sample and mail composer are not bound, so handlers write their values into the row with
 * setValue. FormShow prepares the row and takes a snapshot of its values, and some handlers apply
 * their change at once (language, skin). FormCloseQuery either asks about unsaved changes or, on
 * Aceptar, checks the password and mail settings, stores the composer's document, hashes the
 * password and posts the row through storeSettings. The font and colour choosers are shared by
 * every instance and can be replaced through SetFontChooser and SetColorChooser.
 */
#include "config/UnitFormEmpresas.h"

#include "mail/ComposerCreator.h"
#include "shell/AccessPassword.h"
#include "shell/CountryProvinceBoxes.h"
#include "shell/FileDialogs.h"
#include "shell/PictureBlob.h"
#include "shell/StoredColor.h"
#include "shell/UnitDataModuleMain.h"
#include "shell/UnitFormMain.h"
#include "records/UnitFrameCampos.h"
#include "platform/data/TDataSource.h"
#include "platform/data/Dataset.h"
#include "platform/editors/DataEditors.h"
#include "platform/editors/DbLookupComboBox.h"
#include "platform/editors/EditRepository.h"
#include "platform/shell/LayoutControl.h"
#include "ui_FormConfiguracion.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWindow>
#include <QTabWidget>

namespace {

// Passed through translate() one by one each time the window shows; the first entry is an empty
// text.
const char* const kStartViews[] = {"", "Contactos", "Calendario", "Eventos y tareas"};
// The mail-server settings that only the program's own sending uses.
const char* const kOwnSendingColumns[] = {"SMTPNombre", "SMTPEmail", "SMTPServidor", "SMTPPuerto",
                                          "SMTPTLS", "SMTPUsuario", "SMTPPassword"};

// Function-local statics: one chooser per program, shared by every instance of the window. When
// left empty, ButtonFuenteClick and ButtonColorClick fall back to the Qt dialogs.
TFormConfiguracion::FontChooser& fontChooser() {
    static TFormConfiguracion::FontChooser chooser;
    return chooser;
}
TFormConfiguracion::ColorChooser& colorChooser() {
    static TFormConfiguracion::ColorChooser chooser;
    return chooser;
}

QLineEdit* passwordBox(const QString& name, QWidget* parent) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setEchoMode(QLineEdit::Password);   // shows no character and allows no copy
    return box;
}

// Auto-default is turned off so that, inside this dialog, a button does not become the one Enter
// presses when it takes focus.
QPushButton* button(const QString& name, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

// `form` is set to the new box's form layout. Callers reuse one variable across groups, so each
// addRow after a call goes into that group.
QGroupBox* group(const QString& name, const QString& title, QFormLayout*& form, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(name);
    form = new QFormLayout(box);
    return box;
}

// The pointing cursor matches eventFilter, where a click on the picture opens the file chooser.
// showPicture scales into this fixed size less 4 pixels each way.
QLabel* picture(const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFixedSize(180, 110);
    label->setFrameShape(QFrame::StyledPanel);
    label->setAlignment(Qt::AlignCenter);
    label->setScaledContents(false);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

}  // namespace

// std::exchange hands back the chooser that was in place, so a caller can put it back afterwards.
TFormConfiguracion::FontChooser TFormConfiguracion::SetFontChooser(FontChooser chooser) {
    return std::exchange(fontChooser(), std::move(chooser));
}

TFormConfiguracion::ColorChooser TFormConfiguracion::SetColorChooser(ColorChooser chooser) {
    return std::exchange(colorChooser(), std::move(chooser));
}

// The pages are built before the currentChanged connection and before TranslateWindow, so the
// translation finds every widget. The themes query is filtered after it is opened, and without a
// main window it is never opened.
TFormConfiguracion::TFormConfiguracion(QWidget* owner)
    : TBrimDBForm(QStringLiteral("FormConfiguracion"), owner), ui_(new Ui::TFormConfiguracion) {
    ui_->setupUi(Body());
    dxLayoutControl->hide();
    setWindowTitle(QStringLiteral("Configuración..."));
    PageControl = ui_->PageControl;
    ButtonAceptar = ui_->ButtonAceptar;
    ButtonCancelar = ui_->ButtonCancelar;
    ButtonAceptar->setProperty("Tag", 0);
    ButtonCancelar->setProperty("Tag", 1);
    connect(ButtonAceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancelar, &QPushButton::clicked, this, &QDialog::reject);
    source_ = FormMain ? FormMain->DataSourceConfiguracion : nullptr;

    if (DataModuleMain) DataModuleMain->ReadPlaceLookUps();
    QueryTemas = new Dataset(FormMain ? &FormMain->Connection() : nullptr, this);
    QueryTemas->setObjectName(QStringLiteral("QueryTemas"));
    QueryTemas->setSql(QStringLiteral("SELECT * FROM TEMAS"));
    DataSourceTemas = new TDataSource(QStringLiteral("DataSourceTemas"), this, QueryTemas);
    if (FormMain) {
        QueryTemas->open();
        QueryTemas->setFilter(QStringLiteral("ID_IDIOMAS = '%1'").arg(FormMain->LanguageCode));
        QueryTemas->setFiltered(true);
    }

    buildDatosGenerales();
    buildEmail();
    buildSistema();
    buildSeguridad();
    buildApariencia();
    // currentChanged reports only the new index; currentPage_ keeps the old one so that
    // PageControlPageChanging knows which page was left.
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int to) {
        const int from = currentPage_;
        currentPage_ = to;
        PageControlPageChanging(from, to);
    });
    // Added after the five built pages; its own rows are stored through FinishChanges, not through
    // this window's row.
    FrameCampos = new TFrameCampos(ui_->cxTabSheetCampos);
    FrameCampos->setObjectName(QStringLiteral("FrameCampos"));
    ui_->cxTabSheetCampos->layout()->addWidget(FrameCampos);
    TranslateWindow();
}

TFormConfiguracion::~TFormConfiguracion() = default;

// Handlers in this window write this row of the main window with setValue; storeSettings posts it
// and applies the updates.
Dataset& TFormConfiguracion::settings() const { return FormMain->QueryConfiguracion(); }

// The editor type comes from the repository item name. The editor is named after its column, which
// Editor() later searches by FieldName, and it is kept in editors_.
DataEditor* TFormConfiguracion::bound(const QString& item, const QString& column) {
    DataEditor* editor = CreateRepositoryEditor(item, this);
    editor->setObjectName(column);
    editor->Bind(source_, column);
    editors_ << editor;
    return editor;
}

// Linear search that returns the first editor on that column, or null when none was bound to it.
DataEditor* TFormConfiguracion::Editor(const QString& column) const {
    for (DataEditor* editor : editors_)
        if (editor->FieldName() == column) return editor;
    return nullptr;
}

void TFormConfiguracion::buildDatosGenerales() {
    QWidget* page = ui_->cxTabSheetDatos;
    auto* row = new QHBoxLayout;
    QFormLayout* form = nullptr;
    auto* data = new QWidget(page);
    form = new QFormLayout(data);
    form->setContentsMargins(0, 0, 0, 0);
    const std::pair<const char*, const char*> texts[] = {
        {"Nombre:", "Nombre"}, {"Dirección:", "Direccion"}, {"CP:", "CodigoPostal"}, {"Ciudad:", "Ciudad"}};
    for (const auto& [label, column] : texts)
        form->addRow(QString::fromUtf8(label), bound(QStringLiteral("brimText"), QString::fromLatin1(column)));
    // Neither box posts at once. Both are filled by ListCountriesAndProvinces before
    // FollowChosenCountry is set up on them.
    auto* provincia = static_cast<DbComboBox*>(bound(QStringLiteral("brimComboBox"), QStringLiteral("Provincia")));
    auto* pais = static_cast<DbComboBox*>(bound(QStringLiteral("brimComboBox"), QStringLiteral("Pais")));
    for (DbComboBox* box : {provincia, pais}) box->SetPostsAtOnce(false);
    ListCountriesAndProvinces(*pais, *provincia);
    FollowChosenCountry(*pais, *provincia);
    form->addRow(QStringLiteral("Prov.:"), provincia);
    form->addRow(QStringLiteral("País:"), pais);
    const std::pair<const char*, const char*> more[] = {
        {"NIF:", "NIF"}, {"Telefono:", "Telefono"}, {"Móvil:", "Movil"}, {"Fax:", "Fax"}, {"Web:", "Web"}};
    for (const auto& [label, column] : more)
        form->addRow(QString::fromUtf8(label), bound(QStringLiteral("brimText"), QString::fromLatin1(column)));
    form->addRow(QStringLiteral("Email:"), bound(QStringLiteral("brimMail"), QStringLiteral("Email")));
    // These two columns get editors that stay hidden and are added to no layout, yet they are
    // still in editors_.
    for (const char* hidden : {"NombreComercial", "NumeroCuenta"})
        bound(QStringLiteral("brimText"), QString::fromLatin1(hidden))->hide();
    row->addWidget(data, 1);

    QFormLayout* logoForm = nullptr;
    QGroupBox* logo = group(QStringLiteral("cxGroupBoxLogo"), QStringLiteral("Logo"), logoForm, page);
    DBImageCabecera = picture(QStringLiteral("DBImageCabecera"), logo);
    // The filter sends a mouse release on the logo to cxButton4Click, the same handler as the
    // Cambiar button.
    DBImageCabecera->installEventFilter(this);
    cxButton4 = button(QStringLiteral("cxButton4"), QStringLiteral("Cambiar"), logo);
    cxButton5 = button(QStringLiteral("cxButton5"), QStringLiteral("Eliminar"), logo);
    logoForm->addRow(DBImageCabecera);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cxButton4);
    buttons->addWidget(cxButton5);
    logoForm->addRow(buttons);
    connect(cxButton4, &QPushButton::clicked, this, [this] { cxButton4Click(); });
    connect(cxButton5, &QPushButton::clicked, this, [this] { cxButton5Click(); });
    row->addWidget(logo, 0, Qt::AlignTop);
    // These casts hold only while the page's layout from the .ui file is a QVBoxLayout.
    static_cast<QVBoxLayout*>(page->layout())->addLayout(row);
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
}

void TFormConfiguracion::buildEmail() {
    QWidget* page = ui_->cxTabSheetEmail;
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    QFormLayout* form = nullptr;
    QGroupBox* standard = group(QStringLiteral("cxGroupBoxEstandar"), QStringLiteral("Estándar"), form, page);
    form->addRow(QStringLiteral("Asunto:"), bound(QStringLiteral("brimText"), QStringLiteral("EmailAsunto")));
    auto* mode = new QHBoxLayout;
    cxRadioButtonText = new QRadioButton(QStringLiteral("Texto"), standard);
    cxRadioButtonText->setObjectName(QStringLiteral("cxRadioButtonText"));
    // Text mode is the starting state; PageControlPageChanging chooses the mode again from the
    // stored body each time the e-mail page is entered.
    cxRadioButtonText->setChecked(true);
    cxRadioButtonHTML = new QRadioButton(QStringLiteral("HTML"), standard);
    cxRadioButtonHTML->setObjectName(QStringLiteral("cxRadioButtonHTML"));
    // The HTML body needs the composer, which only a program with the web engine has.
    cxRadioButtonHTML->setEnabled(RegisteredComposerCreator() != nullptr);
    mode->addWidget(cxRadioButtonText);
    mode->addWidget(cxRadioButtonHTML);
    mode->addStretch();
    form->addRow(mode);
    cxDBMemoEstandar = static_cast<DbMemo*>(bound(QStringLiteral("brimMemo"), QStringLiteral("EmailCuerpo")));
    cxDBMemoEstandar->setObjectName(QStringLiteral("cxDBMemoEstandar"));
    cxDBMemoEstandar->Memo()->setLineWrapMode(QPlainTextEdit::NoWrap);
    // No composer is made here: cxRadioButtonHTMLClick creates one into this panel the first time
    // HTML is chosen.
    PanelHTML = new QWidget(standard);
    PanelHTML->setObjectName(QStringLiteral("PanelHTML"));
    PanelHTML->hide();
    auto* composerLayout = new QVBoxLayout(PanelHTML);
    composerLayout->setContentsMargins(0, 0, 0, 0);
    form->addRow(cxDBMemoEstandar);
    form->addRow(PanelHTML);
    connect(cxRadioButtonText, &QRadioButton::clicked, this, [this] { cxRadioButtonTextClick(); });
    connect(cxRadioButtonHTML, &QRadioButton::clicked, this, [this] { cxRadioButtonHTMLClick(); });
    layout->addWidget(standard, 1);
}

void TFormConfiguracion::buildSistema() {
    QWidget* page = ui_->cxTabSheetSistema;
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    auto* top = new QHBoxLayout;
    QFormLayout* form = nullptr;
    QGroupBox* idioma = group(QStringLiteral("cxGroupBoxIdioma"), QStringLiteral("Idioma"), form, page);
    cxDBComboBoxIdioma = static_cast<DbComboBox*>(bound(QStringLiteral("brimComboBox"), QStringLiteral("Idioma")));
    cxDBComboBoxIdioma->setObjectName(QStringLiteral("cxDBComboBoxIdioma"));
    cxDBComboBoxIdioma->SetPostsAtOnce(false);
    // The item's own text is what SetLanguage receives in cxDBComboBoxIdiomaPropertiesChange.
    cxDBComboBoxIdioma->SetItems({QStringLiteral("Español"), QStringLiteral("English")});
    connect(cxDBComboBoxIdioma->ComboBox(), &QComboBox::activated, this, [this] { cxDBComboBoxIdiomaPropertiesChange(); });
    form->addRow(QStringLiteral("Idioma:"), cxDBComboBoxIdioma);
    top->addWidget(idioma);

    QGroupBox* database = group(QStringLiteral("cxGroupBoxBaseDatos"), QStringLiteral("Base de datos"), form, page);
    auto* verTodos = static_cast<DbCheckBox*>(bound(QStringLiteral("brimCheckBox"), QStringLiteral("VerTodos")));
    verTodos->CheckBox()->setText(QStringLiteral("Ver todos los registros al abrir"));
    auto* maximizar = static_cast<DbCheckBox*>(bound(QStringLiteral("brimCheckBox"), QStringLiteral("MaximizarVentanas")));
    maximizar->CheckBox()->setText(QStringLiteral("Maximizar ventanas al abrir"));
    form->addRow(verTodos);
    form->addRow(maximizar);
    cxDBComboBoxArrancar = static_cast<DbComboBox*>(bound(QStringLiteral("brimComboBox"), QStringLiteral("ArrancarCon")));
    cxDBComboBoxArrancar->setObjectName(QStringLiteral("cxDBComboBoxArrancar"));
    cxDBComboBoxArrancar->SetPostsAtOnce(false);
    form->addRow(QStringLiteral("Iniciar con:"), cxDBComboBoxArrancar);
    top->addWidget(database, 1);
    layout->addLayout(top);

    QGroupBox* mail = group(QStringLiteral("cxGroupBoxEmail"), QStringLiteral("Configuración email"), form, page);
    form->addRow(QStringLiteral("Dirección de correo:"), bound(QStringLiteral("brimText"), QStringLiteral("SMTPEmail")));
    auto* server = new QHBoxLayout;
    server->addWidget(bound(QStringLiteral("brimText"), QStringLiteral("SMTPServidor")), 3);
    server->addWidget(bound(QStringLiteral("brimInt"), QStringLiteral("SMTPPuerto")), 1);
    form->addRow(QStringLiteral("Servidor SMTP/Puerto:"), server);
    form->addRow(QStringLiteral("Su nombre:"), bound(QStringLiteral("brimText"), QStringLiteral("SMTPNombre")));
    auto* tls = static_cast<DbComboBox*>(bound(QStringLiteral("brimComboBox"), QStringLiteral("SMTPTLS")));
    tls->SetItems({QString(), QStringLiteral("SSL"), QStringLiteral("TLS")});
    form->addRow(QStringLiteral("Conexión cifrada:"), tls);
    form->addRow(QStringLiteral("Enviar copia a:"), bound(QStringLiteral("brimText"), QStringLiteral("SMTPEmailCC")));
    form->addRow(QStringLiteral("B.C.C.:"), bound(QStringLiteral("brimText"), QStringLiteral("SMTPEmailBCC")));
    QFormLayout* loginForm = nullptr;
    QGroupBox* login = group(QStringLiteral("cxGroupBoxAutentificacion"), QStringLiteral("Mi correo requiere autentificación"),
                             loginForm, mail);
    loginForm->addRow(QStringLiteral("Usuario:"), bound(QStringLiteral("brimText"), QStringLiteral("SMTPUsuario")));
    auto* password = static_cast<DbTextEdit*>(bound(QStringLiteral("brimText"), QStringLiteral("SMTPPassword")));
    password->Line()->setEchoMode(QLineEdit::Password);
    loginForm->addRow(QStringLiteral("Password:"), password);
    form->addRow(login);
    const std::pair<const char*, const char*> checks[] = {
        {"SMTPConfirmacion", "Solicitar confirmación de lectura"},
        {"SMTPPrioridadAlta", "Enviar con prioridad alta"},
        {"SMTPNativo", "Deseo enviar mediante Outook,..."}};
    // cxEditSMTPNativo is overwritten on each pass, so after the loop it holds the last box, the
    // one for SMTPNativo.
    for (const auto& [column, caption] : checks) {
        auto* check = static_cast<DbCheckBox*>(bound(QStringLiteral("brimCheckBox"), QString::fromLatin1(column)));
        check->SetPostsAtOnce(false);
        check->CheckBox()->setText(QString::fromUtf8(caption));
        form->addRow(check);
        cxEditSMTPNativo = check;
    }
    cxEditSMTPNativo->setObjectName(QStringLiteral("cxEditSMTPNativo"));
    connect(cxEditSMTPNativo->CheckBox(), &QCheckBox::clicked, this, [this] { cxEditSMTPNativoClick(); });
    layout->addWidget(mail);
    // Where the agenda and the contacts are synchronised: kept in cfg.ini, not in this row,
    // and stored by the set-up window's own "Aceptar" once tested.
    auto* sync = new QPushButton(QStringLiteral("Sincronización..."), page);
    sync->setObjectName(QStringLiteral("ButtonSincronizacion"));
    connect(sync, &QPushButton::clicked, this, [] {
        if (FormMain) FormMain->OpenSyncSetup();
    });
    layout->addWidget(sync, 0, Qt::AlignLeft);
    layout->addStretch();
}

void TFormConfiguracion::buildSeguridad() {
    QWidget* page = ui_->cxTabSheetSeguridad;
    QFormLayout* form = nullptr;
    QGroupBox* box = group(QStringLiteral("cxGroupBoxClave"), QStringLiteral("Establecer contraseña de acceso"), form, page);
    // These boxes are not bound: their text reaches the row only through cxButton1Click and
    // FormCloseQuery, and FormShow clears them.
    EditClaveActual = passwordBox(QStringLiteral("EditClaveActual"), box);
    EditClaveNueva = passwordBox(QStringLiteral("EditClaveNueva"), box);
    EditClaveNueva2 = passwordBox(QStringLiteral("EditClaveNueva2"), box);
    form->addRow(QStringLiteral("Contraseña actual:"), EditClaveActual);
    form->addRow(QStringLiteral("Nueva contraseña:"), EditClaveNueva);
    form->addRow(QStringLiteral("Repita la contraseña:"), EditClaveNueva2);
    cxButton1 = button(QStringLiteral("cxButton1"), QStringLiteral("Eliminar contraseña"), box);
    form->addRow(QString(), cxButton1);
    connect(cxButton1, &QPushButton::clicked, this, [this] { cxButton1Click(); });
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    layout->addWidget(box);
    layout->addStretch();
}

void TFormConfiguracion::buildApariencia() {
    QWidget* page = ui_->cxTabSheetApariencia;
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    auto* top = new QHBoxLayout;
    QFormLayout* form = nullptr;
    QGroupBox* images = group(QStringLiteral("cxGroupBoxImagenes"), QStringLiteral("Imágenes"), form, page);
    DBImageFondo = picture(QStringLiteral("DBImageFondo"), images);
    DBImageFondo->installEventFilter(this);
    form->addRow(QStringLiteral("Fondo:"), DBImageFondo);
    cxButton2 = button(QStringLiteral("cxButton2"), QStringLiteral("Cambiar"), images);
    cxButton3 = button(QStringLiteral("cxButton3"), QStringLiteral("Eliminar"), images);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cxButton2);
    buttons->addWidget(cxButton3);
    form->addRow(QString(), buttons);
    connect(cxButton2, &QPushButton::clicked, this, [this] { cxButton2Click(); });
    connect(cxButton3, &QPushButton::clicked, this, [this] { cxButton3Click(); });
    top->addWidget(images);

    QGroupBox* headers = group(QStringLiteral("cxGroupBoxCabeceras"), QStringLiteral("Cabeceras"), form, page);
    form->addRow(QStringLiteral("Color A:"), bound(QStringLiteral("brimColorBox"), QStringLiteral("ColorCabeceraA")));
    form->addRow(QStringLiteral("Color B:"), bound(QStringLiteral("brimColorBox"), QStringLiteral("ColorCabeceraB")));
    form->addRow(QStringLiteral("Altura:"), bound(QStringLiteral("brimInt"), QStringLiteral("ImagenFondoHeight")));
    QFormLayout* textForm = nullptr;
    QGroupBox* text = group(QStringLiteral("cxGroupBoxTexto"), QStringLiteral("Texto descriptivo"), textForm, headers);
    auto* position = new QHBoxLayout;
    position->addWidget(bound(QStringLiteral("brimInt"), QStringLiteral("FuenteCabeceraLeft")));
    position->addWidget(bound(QStringLiteral("brimInt"), QStringLiteral("FuenteCabeceraTop")));
    textForm->addRow(QStringLiteral("Alineación (x, y):"), position);
    LabelInfo = new QLabel(QStringLiteral("Fuente"), text);
    LabelInfo->setObjectName(QStringLiteral("LabelInfo"));
    textForm->addRow(LabelInfo);
    ButtonColor = button(QStringLiteral("ButtonColor"), QStringLiteral("Color"), text);
    ButtonFuente = button(QStringLiteral("ButtonFuente"), QStringLiteral("Fuente"), text);
    auto* fontButtons = new QHBoxLayout;
    fontButtons->addWidget(ButtonColor);
    fontButtons->addWidget(ButtonFuente);
    textForm->addRow(fontButtons);
    connect(ButtonColor, &QPushButton::clicked, this, [this] { ButtonColorClick(); });
    connect(ButtonFuente, &QPushButton::clicked, this, [this] { ButtonFuenteClick(); });
    form->addRow(text);
    top->addWidget(headers, 1);
    layout->addLayout(top);

    QGroupBox* look = group(QStringLiteral("cxGroupBoxApariencia"), QStringLiteral("Apariencia general"), form, page);
    // Built by hand rather than through bound(), so it is added to editors_ here. It lists
    // QueryTemas rows by Nombre and stores their ID_TEMAS in Apariencia.
    cxDBComboBoxEstilo = new DbLookupComboBox(this);
    cxDBComboBoxEstilo->setObjectName(QStringLiteral("cxDBComboBoxEstilo"));
    cxDBComboBoxEstilo->Bind(source_, QStringLiteral("Apariencia"));
    cxDBComboBoxEstilo->SetListSource(QueryTemas, QStringLiteral("ID_TEMAS"), QStringLiteral("Nombre"));
    editors_ << cxDBComboBoxEstilo;
    form->addRow(QStringLiteral("Estilo:"), cxDBComboBoxEstilo);
    AparienciaNativa = static_cast<DbCheckBox*>(bound(QStringLiteral("brimCheckBox"), QStringLiteral("AparienciaNativa")));
    AparienciaNativa->SetPostsAtOnce(false);
    AparienciaNativa->CheckBox()->setText(QStringLiteral("Usar editores nativos"));
    form->addRow(AparienciaNativa);
    // The style box and the native-editors check share one handler, which applies the skin at
    // once.
    connect(cxDBComboBoxEstilo->ComboBox(), &QComboBox::activated, this, [this] { cxDBComboBoxEstiloPropertiesChange(); });
    connect(AparienciaNativa->CheckBox(), &QCheckBox::clicked, this, [this] { cxDBComboBoxEstiloPropertiesChange(); });
    layout->addWidget(look);
    layout->addStretch();
}

// --- showing ------------------------------------------------------------------------

void TFormConfiguracion::FormShow() {
    // A row being inserted gets Codigo 1, and a row being edited shows its font sample and
    // pictures; a row in any other state shows neither. The snapshot is taken last, after Codigo
    // is set and the boxes are cleared, so none of that counts as a change in changedSinceShown.
    TBrimDBForm::FormShow();
    if (!FormMain) return;
    Dataset& row = settings();
    if (row.state() == Dataset::State::Insert) {
        row.setValue(QStringLiteral("Codigo"), QStringLiteral("1"));
    } else if (row.state() == Dataset::State::Edit) {
        showHeaderSample();
        showPicture(QStringLiteral("ImagenCabecera"), DBImageCabecera);
        showPicture(QStringLiteral("ImagenFondo"), DBImageFondo);
    }
    for (QLineEdit* box : {EditClaveActual, EditClaveNueva, EditClaveNueva2}) box->clear();
    // Enables or disables the own-sending editors to match the state of the SMTPNativo check box.
    cxEditSMTPNativoClick();
    // If the window was last left on another page, this change goes through
    // PageControlPageChanging like any other page change.
    PageControl->setCurrentIndex(0);
    translateStartViews();
    shownSettings_ = settingsValues();
}

// Every field of the row in column order; changedSinceShown compares these values as QVariants.
QVariantList TFormConfiguracion::settingsValues() const {
    QVariantList values;
    const Dataset& row = settings();
    for (int i = 0; i < row.fieldCount(); ++i) values << row.field(i)->value();
    return values;
}

// Any text in a password box counts as a change, even when the row is untouched.
bool TFormConfiguracion::changedSinceShown() const {
    for (const QLineEdit* box : {EditClaveActual, EditClaveNueva, EditClaveNueva2})
        if (!box->text().isEmpty()) return true;
    return settingsValues() != shownSettings_;
}

// The box stores the translated text; the start-up knows it in every language, and a
// view stored in another language shows as it is.
void TFormConfiguracion::translateStartViews() {
    // The items are rebuilt on each showing, so a language chosen the last time shows here in that
    // language.
    QStringList items;
    for (const char* view : kStartViews) items << translate(QString::fromUtf8(view));
    cxDBComboBoxArrancar->SetItems(items);
}

// A stored size of 0 or less keeps the label's own point size; any nonzero bold value makes the
// font bold.
void TFormConfiguracion::showHeaderSample() {
    const Dataset& row = settings();
    const auto number = [&row](const char* column) { return row.value(QString::fromLatin1(column)).toLongLong(); };
    setSampleColor(ColorFromStored(number("FuenteCabeceraColor")));
    QFont font = LabelInfo->font();
    font.setFamily(row.value(QStringLiteral("FuenteCabeceraName")).toString());
    if (const int size = int(number("FuenteCabeceraSize")); size > 0) font.setPointSize(size);
    font.setBold(number("FuenteCabeceraBold") != 0);
    LabelInfo->setFont(font);
}

// A skin colours every label: the sample keeps its colour through a sheet of its own,
// which is set before the font because a new sheet resolves the font again. It shows on
// the headers' gradient, as the list windows draw their title, whatever the skin's
// background (a dark title is lost on a dark skin's window).
void TFormConfiguracion::setSampleColor(const QColor& color) {
    // The font is saved first and set back after the sheet, as the note above requires. The
    // textColor property keeps the chosen colour for ButtonColorClick to start from.
    const QFont font = LabelInfo->font();
    const auto header = [this](const char* column) {
        return ColorFromStored(settings().value(QString::fromLatin1(column)).toLongLong()).name();
    };
    LabelInfo->setStyleSheet(
        QStringLiteral("color: %1; padding: 0 6px; background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, "
                       "stop: 0 %2, stop: 1 %3);")
            .arg(color.name(), header("ColorCabeceraA"), header("ColorCabeceraB")));
    LabelInfo->setProperty("textColor", color);
    LabelInfo->setFont(font);
}

// The label is cleared first, so a null or undecodable column leaves it empty. Otherwise the image
// is scaled, keeping its shape, into 176 x 106 for the 180 x 110 label.
void TFormConfiguracion::showPicture(const QString& column, QLabel* picture) {
    picture->clear();
    const QImage image = DecodePicture(settings().value(column).toByteArray());
    if (image.isNull()) return;
    picture->setPixmap(QPixmap::fromImage(image).scaled(picture->size() - QSize(4, 4), Qt::KeepAspectRatio,
                                                        Qt::SmoothTransformation));
}

// --- handlers -----------------------------------------------------------------------

void TFormConfiguracion::cxRadioButtonTextClick() {
    // Also called from PageControlPageChanging and not only on a click, which is why the button is
    // checked here.
    PanelHTML->hide();
    cxDBMemoEstandar->show();
    cxRadioButtonText->setChecked(true);
}

// Without a registered composer or a main window nothing changes and the text memo stays shown.
// The composer is made once and then reused. Each call reloads it from EmailCuerpo, so it shows
// the row as it stands.
void TFormConfiguracion::cxRadioButtonHTMLClick() {
    ComposerCreator* creator = RegisteredComposerCreator();
    if (!creator || !FormMain) return;
    FormMain->SetBusy(true);
    cxDBMemoEstandar->hide();
    // Taken before the panel shows, so the position below can be restored.
    const QPoint placed = geometry().topLeft();
    if (!EmbeddedComposer) {
        EmbeddedComposer = creator->Embed(PanelHTML);
        PanelHTML->layout()->addWidget(EmbeddedComposer->Widget());
    }
    // Loaded once it shows: a document loaded into a hidden editor takes no typing.
    PanelHTML->show();
    EmbeddedComposer->Load(settings().value(QStringLiteral("EmailCuerpo")).toString());
    // The editor's engine draws through a window of another kind: showing it made this
    // window anew, where the display put it. It goes back where the user had it.
    if (QWindow* window = windowHandle(); window && isVisible() && window->position() != placed)
        window->setPosition(placed);
    cxRadioButtonHTML->setChecked(true);
}

// Leaving the e-mail page in HTML mode first writes the composer's document into the row. Entering
// the page chooses the mode from the body. A body containing "<html" in any case, such as
// "<Html><body>Hola", opens the composer when HTML is enabled; any other body shows the text memo.
void TFormConfiguracion::PageControlPageChanging(int from, int to) {
    if (!FormMain) return;
    QWidget* email = ui_->cxTabSheetEmail;
    if (PageControl->widget(from) == email && from != to && cxRadioButtonHTML->isChecked()) storeComposerDocument();
    if (PageControl->widget(to) != email) return;
    if (settings().value(QStringLiteral("EmailCuerpo")).toString().toUpper().contains(QStringLiteral("<HTML")) &&
        cxRadioButtonHTML->isEnabled())
        cxRadioButtonHTMLClick();
    else
        cxRadioButtonTextClick();
}

// Returns false only when the composer yields no document. With no composer, or with its panel
// hidden, there is nothing to take and it returns true. A row in browse state is put into edit
// first so that setValue can take the text.
bool TFormConfiguracion::storeComposerDocument() {
    // On a page change the tab is already hidden: the panel counts as shown when not hidden itself.
    if (!EmbeddedComposer || PanelHTML->isHidden()) return true;
    const std::optional<QString> document = EmbeddedComposer->Document();
    if (!document) return false;
    Dataset& row = settings();
    if (row.state() == Dataset::State::Browse) row.edit();
    row.setValue(QStringLiteral("EmailCuerpo"), *document);
    return true;
}

// Native sending (box checked) disables the seven own-sending editors; the CC and BCC editors are
// not in that list and stay enabled.
void TFormConfiguracion::cxEditSMTPNativoClick() {
    const bool own = !cxEditSMTPNativo->CheckBox()->isChecked();
    for (const char* column : kOwnSendingColumns)
        if (DataEditor* editor = Editor(QString::fromLatin1(column))) editor->setEnabled(own);
}

// The language changes at once, and the themes list is filtered again by the new language code, so
// the style box offers that language's themes.
void TFormConfiguracion::cxDBComboBoxIdiomaPropertiesChange() {
    if (!FormMain) return;
    FormMain->SetLanguage(cxDBComboBoxIdioma->ComboBox()->currentText());
    QueryTemas->setFilter(QStringLiteral("ID_IDIOMAS = '%1'").arg(FormMain->LanguageCode));
}

void TFormConfiguracion::cxDBComboBoxEstiloPropertiesChange() {
    if (!FormMain) return;
    Dataset& row = settings();
    if (row.state() == Dataset::State::Browse) row.edit();   // a box that posts at once left it
    // A row in any other state, such as insert, gets no skin applied.
    if (row.state() != Dataset::State::Edit) return;
    row.setValue(QStringLiteral("AparienciaNativa"), AparienciaNativa->CheckBox()->isChecked());
    FormMain->ApplySkin(cxDBComboBoxEstilo->EditValue().toString());
    activateWindow();
}

// Checks the typed current password against the stored one. On a match Clave is emptied in the row
// only; it reaches the database when storeSettings runs.
void TFormConfiguracion::cxButton1Click() {
    if (!AccessPasswordMatches(settings().value(QStringLiteral("Clave")).toString(), EditClaveActual->text())) {
        ShowMessageDlg(translate(QStringLiteral("Error: La contraseña actual es incorrecta.")), MsgKind::Error,
                       MsgButtons::Ok);
        return;
    }
    settings().setValue(QStringLiteral("Clave"), QString());
    for (QLineEdit* box : {EditClaveActual, EditClaveNueva, EditClaveNueva2}) box->clear();
}

void TFormConfiguracion::cxButton2Click() { changePicture(QStringLiteral("ImagenFondo"), DBImageFondo); }
void TFormConfiguracion::cxButton3Click() { removePicture(QStringLiteral("ImagenFondo"), DBImageFondo); }
void TFormConfiguracion::cxButton4Click() { changePicture(QStringLiteral("ImagenCabecera"), DBImageCabecera); }
void TFormConfiguracion::cxButton5Click() { removePicture(QStringLiteral("ImagenCabecera"), DBImageCabecera); }

void TFormConfiguracion::changePicture(const QString& column, QLabel* picture) {
    // An empty name, from a cancelled chooser, leaves the column as it was; either way the picture
    // is shown again from the column.
    const QString file = AskOpenFileName(this, translate(QStringLiteral("Abrir imagen ")),
                                         QStringLiteral("JPEG Image File (*.jpg *.JPG);;JPEG Image File (*.jpeg *.JPEG)"));
    if (!file.isEmpty()) {
        QFile in(file);
        const QByteArray bytes = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        // A file that is no picture leaves the column as it was.
        if (DecodePicture(bytes).isNull())
            ShowMessageDlg(translate(QStringLiteral("No se puede leer la imagen.")) + u'\n' + file, MsgKind::Error,
                           MsgButtons::Ok);
        else
            settings().setValue(column, bytes);
    }
    showPicture(column, picture);
}

void TFormConfiguracion::removePicture(const QString& column, QLabel* picture) {
    // A null value empties the column; the label is cleared directly rather than through
    // showPicture.
    settings().setValue(column, QVariant());
    picture->clear();
}

// The injected chooser returns no font for a cancel, while the Qt dialog reports a cancel through
// `ok`. The family, point size and bold (as 1 or 0) go to the row, where showHeaderSample reads
// them back.
void TFormConfiguracion::ButtonFuenteClick() {
    const QFont initial = LabelInfo->font();
    std::optional<QFont> chosen;
    if (fontChooser()) {
        chosen = fontChooser()(this, initial);
    } else {
        bool ok = false;
        const QFont font = QFontDialog::getFont(&ok, initial, this);
        if (ok) chosen = font;
    }
    if (!chosen) return;
    LabelInfo->setFont(*chosen);
    Dataset& row = settings();
    row.setValue(QStringLiteral("FuenteCabeceraName"), chosen->family());
    row.setValue(QStringLiteral("FuenteCabeceraSize"), chosen->pointSize());
    row.setValue(QStringLiteral("FuenteCabeceraBold"), chosen->bold() ? 1 : 0);
}

// An invalid colour, which QColorDialog returns on cancel, changes nothing.
void TFormConfiguracion::ButtonColorClick() {
    const QColor initial = LabelInfo->property("textColor").value<QColor>();
    const QColor chosen = colorChooser() ? colorChooser()(this, initial)
                                         : QColorDialog::getColor(initial, this);
    if (!chosen.isValid()) return;
    setSampleColor(chosen);
    settings().setValue(QStringLiteral("FuenteCabeceraColor"), StoredFromColor(chosen));
}

// Only releases on the two pictures act here, and every event is still handed to the base filter.
bool TFormConfiguracion::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == DBImageCabecera) cxButton4Click();
        if (watched == DBImageFondo) cxButton2Click();
    }
    return TBrimDBForm::eventFilter(watched, event);
}

// --- closing ------------------------------------------------------------------------

void TFormConfiguracion::FormCloseQuery(bool& canClose) {
    // Without accept, an untouched window drops the field frame's pending changes and closes,
    // while a changed one asks. No drops the changes and closes. Yes refuses this close and calls
    // accept(). Any other answer just keeps the window open.
    canClose = true;
    if (!FormMain) return;
    // A field being typed in "Campos adicionales" is a change of the window too, though its
    // rows are stored on their own; so is a number or date typed and not taken, or refused.
    if (result() != QDialog::Accepted) {
        if (!changedSinceShown() && !FrameCampos->HoldsTyping() && !HoldsUntakenText(this)) {
            FrameCampos->FinishChanges(false);
            return;
        }
        const int answer = AskSaveChangesBeforeClosing();
        if (answer == mrNo) {
            FrameCampos->FinishChanges(false);
            return;
        }
        canClose = false;
        if (answer == mrYes) accept();   // closes as "Aceptar" does, with its checks
        return;
    }
    // The field frame stores first; if it refuses, nothing in the row is checked or stored.
    if (!FrameCampos->FinishChanges(true)) {
        canClose = false;
        return;
    }
    Dataset& row = settings();
    bool newPassword = false;
    // A new password needs the typed current password to match the stored one and the repeat to
    // match the new one. Either error keeps the window open, and the mail-settings check below
    // still runs and shows its own message.
    if (!EditClaveNueva->text().isEmpty()) {
        if (!AccessPasswordMatches(row.value(QStringLiteral("Clave")).toString(), EditClaveActual->text())) {
            ShowMessageDlg(translate(QStringLiteral("Error: La contraseña actual es incorrecta.")), MsgKind::Error,
                           MsgButtons::Ok);
            canClose = false;
        } else if (EditClaveNueva2->text() != EditClaveNueva->text()) {
            ShowMessageDlg(translate(QStringLiteral("Error: Las contraseñas no coinciden.")), MsgKind::Error,
                           MsgButtons::Ok);
            canClose = false;
        } else {
            newPassword = true;
        }
    }
    // A value that is blank or only whitespace counts as empty; SMTPPuerto is read through its
    // text as well.
    const auto empty = [&row](const char* column) {
        return row.value(QString::fromLatin1(column)).toString().trimmed().isEmpty();
    };
    // Sending through the program itself needs a server, a port and an address; with SMTPNativo
    // set, these may stay empty.
    if (!row.value(QStringLiteral("SMTPNativo")).toBool() &&
        (empty("SMTPServidor") || empty("SMTPPuerto") || empty("SMTPEmail"))) {
        ShowMessageDlg(translate(QStringLiteral("Debe especificar email, servidor y puerto en la configuración email.")),
                       MsgKind::Information, MsgButtons::Ok);
        canClose = false;
    }
    // Tried only when all checks passed, so a refused close leaves the composer's text unwritten.
    if (canClose && !storeComposerDocument()) {
        ShowMessageDlg(translate(QStringLiteral("No se puede leer el mensaje del editor.")), MsgKind::Error,
                       MsgButtons::Ok);
        canClose = false;
    }
    // Taken only as the window closes: a window kept open by another check still holds the
    // stored password, so the current password the user typed stays the right one. A
    // password an older database kept as typed is stored hashed from now on.
    const QString stored = row.value(QStringLiteral("Clave")).toString();
    // Three cases: a new password that was typed is hashed; with none, a stored value that is not
    // yet hashed is hashed; otherwise the empty string leaves Clave alone. An empty stored Clave
    // gives an empty string either way, so it stays empty.
    const QString password = newPassword ? EditClaveNueva->text()
                             : IsHashedAccessPassword(stored) ? QString() : stored;
    if (!canClose) return;
    if (!password.isEmpty()) {
        QString hashed;
        if (!HashAccessPassword(password, hashed)) {
            ShowMessageDlg(translate(QStringLiteral("No se puede cifrar la contraseña.")), MsgKind::Error,
                           MsgButtons::Ok);
            canClose = false;
            return;
        }
        row.setValue(QStringLiteral("Clave"), hashed);
    }
    // `stored` is the Clave from before hashing, which storeSettings puts back if storing fails.
    canClose = storeSettings(stored);
}

// Stored while the window is open, so that a refusal (a full disk, a database that takes no
// changes) is said over it and leaves it as the user left it, look included, to try again
// or cancel. The password the user typed as the current one stays the right one.
bool TFormConfiguracion::storeSettings(const QString& storedPassword) {
    // A row already in browse state skips post() and only applies its updates. On failure the
    // error is read first, then the row goes back into edit and gets the Clave it held before
    // hashing.
    Dataset& row = settings();
    if ((row.state() == Dataset::State::Browse || row.post()) && row.applyUpdates()) return true;
    const QString error = row.lastError();
    if (row.state() == Dataset::State::Browse) row.edit();
    row.setValue(QStringLiteral("Clave"), storedPassword);
    ShowMessageDlg(translate(QStringLiteral("No se pudo guardar la configuración.")) + QStringLiteral("\n\n") + error,
                   MsgKind::Error, MsgButtons::Ok);
    return false;
}
