/*
 * Builds and runs the contact form, a dialog over four data sources (the contact, its notes, its
 * documents and its additional contacts) that the constructor creates by name and every handler
 * later looks up with FindDataSource. The header's editors are bound to the contact's fields, and
 * each tab gets a toolbar with a grid below it; the pending and history tabs get theirs from
 * ContactEventGrids. Notes are edited in the article editor, documents are stored as bytes and
 * opened through a DocumentOpener that can write them back, and additional contacts are typed in a
 * table or as cards over the same rows. FormShow re-emits windowTitleChanged so that the class,
 * country and province boxes reread their lists, then hides key columns, copies labels and filters
 * the event grids by the contact's key.
 */
#include "contacts/UnitBrimDBFormClientes.h"

#include "contacts/ContactEventGrids.h"

#include "shell/CountryProvinceBoxes.h"
#include "shell/FileDialogs.h"
#include "records/FileInfo.h"
#include "records/GridOutput.h"
#include "shell/MessageDlg.h"
#include "contacts/UnitBrimDBFormListClientes.h"
#include "notes/RichTextCommands.h"
#include "shell/UnitDataModuleMain.h"
#include "notes/UnitFormArticulos.h"
#include "platform/richtext/RtfCellDelegate.h"
#include "platform/richtext/RtfDocumentAdaptor.h"
#include <QTextEdit>
#include "shell/UnitFormMain.h"
#include "platform/data/TDataSource.h"
#include "platform/data/Dataset.h"
#include "platform/data/EditBuffer.h"
#include "platform/editors/DataEditor.h"
#include "platform/editors/DataEditors.h"
#include "platform/editors/DbLookupComboBox.h"
#include "platform/data/Field.h"
#include "platform/editors/EditRepository.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridCardView.h"
#include "platform/grid/GridView.h"
#include "platform/shell/CommandIcons.h"
#include "platform/shell/DocumentOpener.h"
#include "platform/shell/LayoutControl.h"
#include "ui_BrimDBFormClientes.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPixmapCache>
#include <QLocale>
#include <QMimeDatabase>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Reads a value of a given row rather than the dataset's current one, which grid painting needs.
// It finds the field by name, then the column holding that field, and returns an invalid QVariant
// when the name is unknown or recNo is negative.
QVariant rowValue(const Dataset& rows, int recNo, const QString& name) {
    const Field* wanted = rows.findField(name);
    for (int i = 0; wanted && recNo >= 0 && i < rows.fieldCount(); ++i)
        if (rows.field(i) == wanted) return rows.valueAt(recNo, i);
    return {};
}

// A picture document's bytes as a thumbnail at most kThumbnail high; decoded once per content.
constexpr int kThumbnail = 64;
// The cache key is the bytes' hash and length, so every row holding the same file shares one
// decoded thumbnail. Bytes that do not decode as an image give a null pixmap, which callers must
// check for.
QPixmap documentThumbnail(const QByteArray& bytes) {
    const QString key = QStringLiteral("document:%1:%2").arg(qHash(bytes)).arg(bytes.size());
    QPixmap thumbnail;
    if (QPixmapCache::find(key, &thumbnail)) return thumbnail;
    QImage image;
    if (image.loadFromData(bytes)) {
        // The height is scaled down with the width in proportion, so a 300×200 picture becomes
        // 96×64. A picture 64 pixels high or less keeps its size.
        if (image.height() > kThumbnail) image = image.scaledToHeight(kThumbnail, Qt::SmoothTransformation);
        thumbnail = QPixmap::fromImage(image);
    }
    QPixmapCache::insert(key, thumbnail);
    return thumbnail;
}

// The documents grid: the name with its icon and size; the file itself as a picture when
// it is one (nothing for other files, whose bytes mean nothing as text).
class DocumentsDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The static_cast relies on the grid's model being a DatasetModel. Columns other than Archivo
    // and Nombre keep the default look.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const auto* model = static_cast<const DatasetModel*>(index.model());
        const Dataset* rows = model->GetDataset();
        if (!rows) return;
        const QString column = rows->field(index.column())->name();
        // The view row is mapped to its record so that sibling columns of the same row (Nombre,
        // Tamano) can be read through rowValue.
        const int recNo = model->RecNoOfRow(index.row());
        if (column.compare(QStringLiteral("Archivo"), Qt::CaseInsensitive) == 0) {
            // The file's bytes never show as text. A row whose name is no picture, or whose bytes
            // do not decode, shows an empty cell.
            option->text.clear();
            const QString name = rowValue(*rows, recNo, QStringLiteral("Nombre")).toString();
            if (!IsPictureDocument(name)) return;
            // EditRole gives the stored bytes rather than any display text.
            const QPixmap thumbnail = documentThumbnail(index.data(Qt::EditRole).toByteArray());
            if (thumbnail.isNull()) return;
            option->icon = QIcon(thumbnail);
            option->features |= QStyleOptionViewItem::HasDecoration;
            // The decoration takes the thumbnail's own size, which FormShow lets the row height
            // grow to.
            option->decorationSize = thumbnail.size();
            return;
        }
        if (column.compare(QStringLiteral("Nombre"), Qt::CaseInsensitive) != 0) return;
        const QString name = index.data(Qt::EditRole).toString();
        // The size column is hidden in FormShow, so the name cell carries it, for example
        // "plan.pdf (1.5 MB)".
        option->text = DocumentSizeText(name, rowValue(*rows, recNo, QStringLiteral("Tamano")), QLocale());
        const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        // The icon comes from the MIME type guessed by extension only, falling back to the generic
        // icon of its kind.
        option->icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize = QSize(16, 16);
    }
};

// ok reports only whether the file opened. A file that opens but is empty gives ok true with empty
// bytes.
QByteArray readFile(const QString& path, bool& ok) {
    QFile file(path);
    ok = file.open(QIODevice::ReadOnly);
    return ok ? file.readAll() : QByteArray();
}

}  // namespace

// The comparison ignores case by upper-casing the name. The extension is sought anywhere in the
// name, so "a.png.bak" also counts as a picture.
bool IsPictureDocument(const QString& name) {
    const QString upper = name.toUpper();
    for (const char* extension : {".JPG", ".JPEG", ".PNG", ".ICO", ".BMP", ".GIF"})
        if (upper.contains(QLatin1String(extension))) return true;
    return false;
}

// sizeKb is in kilobytes, and a null or invalid value counts as 0. Above 1024 the size is shown in
// MB: 1536 gives "1.50" and then "name (1.5 MB)"; 2048 gives "(2 MB)"; exactly 1024 stays "(1024
// KB)". The unit string carries the closing parenthesis.
QString DocumentSizeText(const QString& name, const QVariant& sizeKb, const QLocale& locale) {
    double size = sizeKb.isValid() && !sizeKb.isNull() ? sizeKb.toDouble() : 0.0;
    QString unit = QStringLiteral(" KB)");
    if (size > 1024) {
        size /= 1024;
        unit = QStringLiteral(" MB)");
    }
    // With 'f' and 2 decimals the text always has a decimal separator, and it may also hold group
    // separators (1024 → "1,024.00" in English), which are removed below.
    QString number = locale.toString(size, 'f', 2);
    // "#0.##": no trailing zeros, no separator without decimals.
    const QString separator = locale.decimalPoint();
    if (number.contains(separator)) {
        while (number.endsWith(u'0')) number.chop(1);
        // After "1.50" loses its trailing zero it becomes "1.5"; "2.00" loses both zeros and then
        // its separator, leaving "2".
        if (number.endsWith(separator)) number.chop(separator.size());
    }
    number.remove(locale.groupSeparator());
    return name + QStringLiteral(" (") + number + unit;
}

TBrimDBFormClientes::TBrimDBFormClientes(QWidget* owner)
    : TBrimDBForm(QStringLiteral("BrimDBFormClientes"), owner), ui_(new Ui::TBrimDBFormClientesBody) {
    // The designer's widgets go into the form's body, and the header built below is inserted into
    // the body's layout control.
    ui_->setupUi(Body());
    // The header's captions keep the distance from the border that the other forms' have.
    const int margin = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    dxLayoutControl->setContentsMargins(margin, margin, margin, 0);
    resize(881, 562);
    setMinimumSize(800, 600);
    // These four sources are owned by the form and are found by name by every handler. The grids
    // follow their datasets through dataSetChanged, connected in buildTabs.
    new TDataSource(QStringLiteral("DataSourceMaster"), this);
    new TDataSource(QStringLiteral("DataSourceNotas"), this);
    new TDataSource(QStringLiteral("DataSourceDocumentos"), this);
    new TDataSource(QStringLiteral("DataSourceContactos"), this);
    // The order matters: wireEventCommands finds its actions by name on the toolbars that
    // buildTabs creates, and the closing buttons come from the ui set up above.
    buildHeader();
    buildTabs();
    wireEventCommands();
    opener_ = new DocumentOpener(this);
    SetClosingButtons(ui_->cxButtonAceptar, ui_->cxButtonCancelar);
}

TBrimDBFormClientes::~TBrimDBFormClientes() = default;

void TBrimDBFormClientes::buildHeader() {
    TDataSource* master = FindDataSource(QStringLiteral("DataSourceMaster"));
    LayoutControl& layout = *dxLayoutControl;
    auto* columns = new LayoutGroup(QStringLiteral("dxLayoutGroupColumnas"), QString(), LayoutGroup::Direction::Horizontal);
    columns->SetBorderVisible(false);
    layout.Root()->Insert(columns, 0);
    auto* left = new LayoutGroup(QStringLiteral("dxLayoutGroupIzquierda"), QString());
    auto* right = new LayoutGroup(QStringLiteral("dxLayoutGroupDerecha"), QString());
    left->SetBorderVisible(false);
    right->SetBorderVisible(false);
    columns->Insert(left, 0);
    columns->Insert(right, 1);
    // Names the editor so it can be found by object name, then binds it to a field of the
    // contact's data source.
    const auto bind = [master](DataEditor* editor, const char* name, const char* field) {
        editor->setObjectName(QString::fromLatin1(name));
        editor->Bind(master, QString::fromLatin1(field));
        return editor;
    };
    const auto editor = [&](const char* item, const char* name, const char* field) {
        return bind(CreateRepositoryEditor(QString::fromLatin1(item)), name, field);
    };
    // Puts two editors side by side in one layout row, with equal stretch, so each takes half the
    // width.
    const auto pair = [](const char* name, QWidget* first, QWidget* second) {
        auto* row = new QWidget;
        row->setObjectName(QString::fromLatin1(name));
        auto* box = new QHBoxLayout(row);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(first, 1);
        box->addWidget(second, 1);
        return row;
    };
    // The class box lists the current language's classes as they stand; a new contact's 0
    // shows empty, a class the list lacks by its number, kept until the user chooses.
    auto* classes = new DbLookupComboBox(nullptr);
    bind(classes, "cxDBLookupComboBoxTipos", "ID_CONTACTOS_TIPOS");
    // Key 0 shows as empty text. Any other key the list lacks shows as its number.
    classes->SetKeyText([](const QVariant& key) { return key.toLongLong() == 0 ? QString() : key.toString(); });
    // The list is attached anew each time the title-changed signal fires, which FormShow emits, so
    // classes edited elsewhere show up. Without DataModuleMain the box gets no list.
    connect(this, &QDialog::windowTitleChanged, classes, [classes] {
        classes->SetListSource(DataModuleMain ? DataModuleMain->QueryContactosTipos : nullptr,
                          QStringLiteral("ID_CONTACTOS_TIPOS"), QStringLiteral("Nombre"));
    });
    layout.AddItem(left, QStringLiteral("dxLayoutItemTipos"), QStringLiteral("Tipo / Valoración:"),
                   pair("PanelTipos", classes, editor("brimText", "cxDBTextEditValoracion", "Valoracion")));
    // One editor row: the column it goes in (right or left), the layout item's name, its caption,
    // the repository item that creates the editor, the editor's object name and the bound field.
    struct Single { bool right; const char* item; const char* caption; const char* repository; const char* name; const char* field; };
    static const Single kSingles[] = {
        {false, "dxLayoutItemNombre", "Nombre:", "brimText", "cxDBTextEditNombre", "Nombre"},
        {false, "dxLayoutItemDireccion", "Dirección:", "brimText", "cxDBTextEditDireccion", "Direccion"},
        {false, "dxLayoutItemNacimiento", "Cumpleaños:", "brimDate", "cxDBDateEditNacimiento", "Nacimiento"},
        {false, "dxLayoutItemConyuge", "Cónyuge:", "brimText", "cxDBTextEditConyuge", "Conyuge"},
        {true, "dxLayoutItemTelefono", "Teléfono:", "brimText", "cxDBTextEditTelefono", "Telefono"},
        {true, "dxLayoutItemMovil", "Móvil:", "brimText", "cxDBTextEditMovil", "Movil"},
        {true, "dxLayoutItemFax", "Fax:", "brimText", "cxDBTextEditFax", "Fax"},
        {true, "dxLayoutItemWeb", "Web:", "brimLink", "cxDBHyperLinkEditWeb", "Web"},
        {true, "dxLayoutItemEmail", "Email:", "brimMail", "cxDBHyperLinkEditEmail", "Email"},
        {true, "dxLayoutItemContacto", "Contacto:", "brimText", "cxDBTextEditContacto", "Contacto"},
        {true, "dxLayoutItemCargo", "Cargo:", "brimText", "cxDBTextEditCargo", "Cargo"},
    };
    const auto add = [&](const Single& single) {
        layout.AddItem(single.right ? right : left, QString::fromLatin1(single.item), QString::fromUtf8(single.caption),
                       editor(single.repository, single.name, single.field));
    };
    // The adds run in a fixed order that sets the visual order: Nombre and Dirección, then the
    // city and country pairs and the tax row, then the rest of the table.
    add(kSingles[0]);
    SetFirstField(layout.FindItem(QStringLiteral("dxLayoutItemNombre"))->Control());   // not the rating right of the class
    add(kSingles[1]);
    layout.AddItem(left, QStringLiteral("dxLayoutItemCiudad"), QStringLiteral("CP / Ciudad:"),
                   pair("PanelCiudad", editor("brimText", "cxDBTextEditCP", "CodigoPostal"),
                        editor("brimText", "cxDBTextEditCiudad", "Ciudad")));
    // The cast relies on the "brimComboBox" repository item creating a DbComboBox.
    auto* country = static_cast<DbComboBox*>(editor("brimComboBox", "ComboBoxPais", "Pais"));
    auto* province = static_cast<DbComboBox*>(editor("brimComboBox", "ComboBoxProvincia", "Provincia"));
    layout.AddItem(left, QStringLiteral("dxLayoutItemPais"), QStringLiteral("País / Provincia:"),
                   pair("PanelPais", country, province));
    // The tax number and the bank account share a row, each under a caption of its own.
    LayoutGroup* taxAndAccount = layout.AddGroup(left, QStringLiteral("dxLayoutGroupNIF"), QString(),
                                                 LayoutGroup::Direction::Horizontal);
    taxAndAccount->SetBorderVisible(false);
    layout.AddItem(taxAndAccount, QStringLiteral("dxLayoutItemNIF"), QStringLiteral("NIF / IBAN:"),
                   editor("brimText", "cxDBTextEditNIF", "NIF"));
    layout.AddItem(taxAndAccount, QStringLiteral("dxLayoutItemCuenta"), QStringLiteral("C.C.C.:"),
                   editor("brimText", "cxDBTextEditCuenta", "NumeroCuenta"));
    // Starts at 2 because the first two rows were added above, before the city pair. The remaining
    // left-column rows come first, then all the right-column ones.
    for (size_t i = 2; i < std::size(kSingles); ++i) add(kSingles[i]);
    // The key and the trade name (which the synchronisation fills from the address book's
    // company) start hidden; the user shows them in the layout customisation. The key is the
    // database's own, so it is shown, never typed.
    static const Single kHidden[] = {
        {false, "dxLayoutItemCodigo", "Código:", "brimText", "cxDBTextEditCodigo", "ID_CONTACTOS"},
        {false, "dxLayoutItemNombreComercial", "Nombre comercial:", "brimText", "cxDBTextEditNombreComercial",
         "NombreComercial"},
    };
    for (const Single& hidden : kHidden) {
        // Each hidden item is added like the others, so the layout customisation can show it, and
        // then hidden.
        add(hidden);
        layout.SetItemVisible(QString::fromLatin1(hidden.item), false);
    }
    // The cast relies on the "brimText" repository item creating a DataEditor.
    static_cast<DataEditor*>(layout.FindItem(QStringLiteral("dxLayoutItemCodigo"))->Control())->SetReadOnly(true);

    // Both lists are read once the form opens and picked from in memory. A country chosen
    // while the contact is inserted or edited empties the province.
    connect(this, &QDialog::windowTitleChanged, country,
            [country, province] { ListCountriesAndProvinces(*country, *province); });
    // The predicate reads EditMode when it is called, not as it stands while the form is being
    // built.
    FollowChosenCountry(*country, *province, [this] { return EditMode == 1 || EditMode == 2; });

    // The cast relies on the designer giving the "Datos" tab a form layout.
    auto* datos = static_cast<QFormLayout*>(ui_->cxTabSheetDatos->layout());
    datos->addRow(QStringLiteral("Libre 1:"), editor("brimText", "cxDBTextEditLibre1", "Libre1"));
    datos->addRow(QStringLiteral("Libre 2:"), editor("brimText", "cxDBTextEditLibre2", "Libre2"));
    datos->addRow(QStringLiteral("Libre 3:"), editor("brimText", "cxDBTextEditLibre3", "Libre3"));
    datos->addRow(QStringLiteral("Observaciones:"), editor("brimMemo", "cxDBMemoObservaciones", "Observaciones"));
    // The user's own fields below them, as many as there are: the tab scrolls through them.
    auto* userFields = new QScrollArea(ui_->cxTabSheetDatos);
    userFields->setFrameShape(QFrame::NoFrame);
    // A resizable widget takes the scroll area's width and scrolls only vertically once it grows
    // taller than the area.
    userFields->setWidgetResizable(true);
    dxLayoutControlDatosAdicionales = new LayoutControl;
    dxLayoutControlDatosAdicionales->setObjectName(QStringLiteral("dxLayoutControlDatosAdicionales"));
    userFields->setWidget(dxLayoutControlDatosAdicionales);
    datos->addRow(userFields);
}

// A pair with a null name stands for a separator. Each action is named after its command so
// handlers can later find it with findChild on the page.
QToolBar* TBrimDBFormClientes::addToolBar(QWidget* page, const std::vector<std::pair<const char*, const char*>>& buttons) {
    auto* bar = new QToolBar(page);
    // The bar's name is derived from the page's name, so each page's bar has a name of its own.
    bar->setObjectName(page->objectName() + QStringLiteral("Bar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    for (const auto& [name, caption] : buttons) {
        if (!name) {
            bar->addSeparator();
            continue;
        }
        auto* action = bar->addAction(CommandIcon(QString::fromLatin1(name)), QString::fromUtf8(caption));
        action->setObjectName(QString::fromLatin1(name));
        action->setEnabled(false);   // enabled by the windows that give them their handler
    }
    // The cast relies on each tab page having a vertical layout. The bar is added before the
    // page's grid, so it sits above it.
    static_cast<QVBoxLayout*>(page->layout())->addWidget(bar);
    return bar;
}

// Each tab's toolbar is added before its grid so that the bar sits above it. Actions stay disabled
// unless they are wired here, by wireOutput or by wireEventCommands.
void TBrimDBFormClientes::buildTabs() {
    addToolBar(ui_->cxTabSheetPendientes, {{"dxBarButton1", "Llamada telefónica"}, {"dxBarButton2", "Concertar reunión"},
                                           {"dxBarButton3", "Tarea a realizar"}, {nullptr, nullptr},
                                           {"dxBarButton7", "Imprimir"}, {nullptr, nullptr}, {"dxBarButtonE", "Exportar"}});
    addToolBar(ui_->cxTabSheetHistorial, {{"dxBarButton4", "Añadir al historial"}, {nullptr, nullptr},
                                          {"dxBarButton8", "Imprimir"}, {nullptr, nullptr}, {"dxBarButton15", "Exportar"}});
    // Created after both toolbars, so the event grids, placed at the end of the pages, come below
    // them.
    EventGrids = new ContactEventGrids(ui_->cxTabSheetPendientes, ui_->cxTabSheetHistorial, this);

    addToolBar(ui_->cxTabSheetNotas, {{"dxBarDBNavInsert1", "Crear"}, {"dxBarDBNavEdit1", "Modificar"},
                                      {"dxBarDBNavDelete1", "Eliminar"}, {nullptr, nullptr},
                                      {"dxBarButton10", "Imprimir"}, {nullptr, nullptr}, {"dxBarButton16", "Exportar"}});
    cxGridDBTableView1 = new GridView(ui_->cxTabSheetNotas);
    cxGridDBTableView1->setObjectName(QStringLiteral("cxGridDBTableView1"));
    ui_->cxTabSheetNotas->layout()->addWidget(cxGridDBTableView1);
    // The note drawn as written; its plain text stands for it in the filter and the exports.
    cxGridDBTableView1->Model()->SetShownText(QStringLiteral("RTF"), QStringLiteral("TXT"));
    notesDelegate_ = new RtfCellDelegate(this);
    // A double click modifies the clicked note, which is the same as the "Modificar" command.
    connect(cxGridDBTableView1, &QAbstractItemView::doubleClicked, this, [this] { EditNote(2); });

    // The modes 1, 2 and 3 are create, modify and delete. EditNote uses them as the index of its
    // window caption.
    const std::pair<const char*, int> noteCommands[] = {{"dxBarDBNavInsert1", 1}, {"dxBarDBNavEdit1", 2}, {"dxBarDBNavDelete1", 3}};
    for (const auto& [name, mode] : noteCommands) {
        QAction* command = ui_->cxTabSheetNotas->findChild<QAction*>(QString::fromLatin1(name));
        command->setEnabled(true);
        connect(command, &QAction::triggered, this, [this, mode = mode] { EditNote(mode); });
    }

    QToolBar* documents = addToolBar(ui_->cxTabSheetDocumentos, {{"dxBarDBNavInsert2", "Adjuntar"}, {"dxBarDBNavDelete2", "Eliminar"},
                                                                  {nullptr, nullptr}, {"dxBarButton13", "Imprimir"},
                                                                  {nullptr, nullptr}, {"dxBarButton18", "Exportar"}});
    cxGridDocumentos = new GridView(ui_->cxTabSheetDocumentos);
    // This object name also keys the grid's report in wireOutput ("Ficha.cxGrid2"), so renaming it
    // changes that key.
    cxGridDocumentos->setObjectName(QStringLiteral("cxGrid2"));
    ui_->cxTabSheetDocumentos->layout()->addWidget(cxGridDocumentos);
    QAction* attach = documents->findChild<QAction*>(QStringLiteral("dxBarDBNavInsert2"));
    attach->setToolTip(QStringLiteral("Adjuntar documento"));
    attach->setEnabled(true);
    connect(attach, &QAction::triggered, this, [this] { dxBarDBNavInsert2Click(); });
    QAction* removeDocument = documents->findChild<QAction*>(QStringLiteral("dxBarDBNavDelete2"));
    removeDocument->setEnabled(true);
    connect(removeDocument, &QAction::triggered, this, [this] { dxBarDBNavDelete2Click(); });

    QToolBar* contacts = addToolBar(ui_->cxTabSheetContactos,
                                    {{"dxBarDBNavInsert3", "Agregar contacto"}, {"dxBarDBNavEdit3", "Modificar"},
                                     {"dxBarDBNavDelete3", "Eliminar"}, {nullptr, nullptr}, {"dxBarDBNavPost3", "Aceptar"},
                                     {"dxBarDBNavCancel3", "Cancelar"}, {nullptr, nullptr},
                                     {"dxBarButtonVista", "Visualizar como tarjetas de visita"}, {nullptr, nullptr},
                                     {"dxBarButton11", "Imprimir"}, {nullptr, nullptr}, {"dxBarButton17", "Exportar"}});
    cxGridDBTableViewContactos = new GridView(ui_->cxTabSheetContactos);
    cxGridDBTableViewContactos->setObjectName(QStringLiteral("cxGridDBTableViewContactos"));
    cxGridDBTableViewContactos->SetEditing(true);
    ui_->cxTabSheetContactos->layout()->addWidget(cxGridDBTableViewContactos);
    // Reads the dataset when the command runs, so it always acts on the source's current dataset.
    const auto contactsRows = [this] { return FindDataSource(QStringLiteral("DataSourceContactos"))->dataSet(); };
    const std::pair<const char*, std::function<void()>> handlers[] = {
        {"dxBarDBNavInsert3", [this] { dxBarDBNavInsert3Click(); }},
        {"dxBarDBNavEdit3", [this, contactsRows] {
             // Editing starts only when a dataset exists, the views settle on the highlighted
             // contact and the dataset enters edit.
             if (Dataset* rows = contactsRows(); rows && SettleOnAdditionalContact() && rows->edit()) EditAdditionalContact();
         }},
        {"dxBarDBNavDelete3", [this] { dxBarDBNavDelete3Click(); }},
        {"dxBarDBNavPost3", [this] { FinishAdditionalContact(true); }},
        {"dxBarDBNavCancel3", [this] { FinishAdditionalContact(false); }},
    };
    for (const auto& [name, handler] : handlers) {
        QAction* action = contacts->findChild<QAction*>(QString::fromLatin1(name));
        action->setEnabled(true);
        connect(action, &QAction::triggered, this, handler);
    }
    // A contact being typed is stored as the user goes to another, as the tab's "Aceptar" does.
    cxGridDBTableViewContactos->SetRowFinisher([this] { FinishAdditionalContact(true); });
    // The additional contacts start as business cards.
    cxGridDBCardViewContactos = new GridCardView(*cxGridDBTableViewContactos, ui_->cxTabSheetContactos);
    cxGridDBCardViewContactos->setObjectName(QStringLiteral("cxGridDBCardViewContactos"));
    ui_->cxTabSheetContactos->layout()->addWidget(cxGridDBCardViewContactos);
    QAction* cards = contacts->findChild<QAction*>(QStringLiteral("dxBarButtonVista"));
    // Checking the action after connecting it fires toggled(true), so the form opens with the
    // cards shown through dxBarButtonVistaClick.
    cards->setCheckable(true);
    cards->setEnabled(true);
    connect(cards, &QAction::toggled, this, [this](bool down) { dxBarButtonVistaClick(down); });
    cards->setChecked(true);

    // Each grid's model is pointed at its source's new dataset whenever that dataset changes.
    const auto follow = [](const QString& name, GridView* grid) {
        return [name, grid](Dataset* rows) { grid->Model()->SetDataset(rows); };
    };
    connect(FindDataSource(QStringLiteral("DataSourceNotas")), &TDataSource::dataSetChanged, this,
            follow(QStringLiteral("DataSourceNotas"), cxGridDBTableView1));
    connect(FindDataSource(QStringLiteral("DataSourceDocumentos")), &TDataSource::dataSetChanged, this,
            follow(QStringLiteral("DataSourceDocumentos"), cxGridDocumentos));
    connect(FindDataSource(QStringLiteral("DataSourceContactos")), &TDataSource::dataSetChanged, this,
            follow(QStringLiteral("DataSourceContactos"), cxGridDBTableViewContactos));
    // Wired after all three grids exist, since each lambda keeps a pointer to its grid.
    wireOutput(ui_->cxTabSheetNotas, "dxBarButton10", "dxBarButton16", cxGridDBTableView1);
    wireOutput(ui_->cxTabSheetDocumentos, "dxBarButton13", "dxBarButton18", cxGridDocumentos);
    wireOutput(ui_->cxTabSheetContactos, "dxBarButton11", "dxBarButton17", cxGridDBTableViewContactos);
    cxGridDocumentos->setItemDelegate(new DocumentsDelegate(this));
    connect(cxGridDocumentos, &QAbstractItemView::doubleClicked, this, [this] { cxGrid1DBTableView1CellDblClick(); });
}

// The report and the export take the tab's grid as shown (the card view shows the same
// rows as the table behind it), titled with the contact and the tab.
void TBrimDBFormClientes::wireOutput(QWidget* page, const char* printName, const char* exportName, GridView* grid) {
    // The title is computed at each click, so it holds the current window title and tab caption
    // with the '&' mnemonic marks removed, for example "Ana - Notas".
    const auto title = [this, page] {
        return windowTitle() + QStringLiteral(" - ") + ui_->cxPageControl1->tabText(ui_->cxPageControl1->indexOf(page)).remove(u'&');
    };
    QAction* print = page->findChild<QAction*>(QString::fromLatin1(printName));
    print->setEnabled(true);
    connect(print, &QAction::triggered, this, [grid, title] {
        // The report's name is "Ficha." plus the grid's object name. The export builds its table
        // only inside the callback it hands over.
        PrintGridPreview(QStringLiteral("Ficha.") + grid->objectName(), TableOfGrid(*grid, title()));
    });
    QAction* exportGrid = page->findChild<QAction*>(QString::fromLatin1(exportName));
    exportGrid->setEnabled(true);
    connect(exportGrid, &QAction::triggered, this, [this, grid, title] {
        ExportGridAsked(this, [grid, title] { return TableOfGrid(*grid, title()); });
    });
}

// Opens the current document. Its bytes are written under the data folder's "temp" (or under the
// working folder when there is no FormMain), with the table, key column and key handed to the
// opener.
void TBrimDBFormClientes::cxGrid1DBTableView1CellDblClick() {
    Dataset* documents = FindDataSource(QStringLiteral("DataSourceDocumentos"))->dataSet();
    if (!documents || documents->isEmpty()) return;
    const QString keyColumn = QStringLiteral("ID_CONTACTOS_DOCUMENTOS");
    const QVariant key = documents->value(keyColumn);
    const QString folder = (FormMain ? FormMain->DataPath : QDir::currentPath()) + QStringLiteral("/temp");
    const QString name = documents->value(QStringLiteral("Nombre")).toString();
    QString error;
    // The callback hands new bytes and their modification time to storeDocumentBack. A failed open
    // with an empty error shows no message.
    if (!opener_->Open(folder, name, documents->value(QStringLiteral("Archivo")).toByteArray(),
                       {QStringLiteral("CONTACTOS_DOCUMENTOS"), keyColumn, key}, [key] { return key; },
                       [this, key](const QByteArray& bytes, const QDateTime& modified) { storeDocumentBack(key, bytes, modified); },
                       error) &&
        !error.isEmpty())
        ShowMessageDlg(translate(error) + u' ' + name, MsgKind::Error, MsgButtons::Ok);
}

// The document is found again by its key, since the current row may have moved meanwhile. A key no
// longer present changes nothing.
void TBrimDBFormClientes::storeDocumentBack(const QVariant& documentKey, const QByteArray& bytes, const QDateTime& modified) {
    Dataset* documents = FindDataSource(QStringLiteral("DataSourceDocumentos"))->dataSet();
    if (!documents || !documents->locate(QStringLiteral("ID_CONTACTOS_DOCUMENTOS"), documentKey)) return;
    documents->edit();
    documents->setValue(QStringLiteral("Archivo"), bytes);
    // The size is kept in kilobytes, which is what DocumentSizeText reads from Tamano.
    documents->setValue(QStringLiteral("Tamano"), SizeInKB(bytes.size()));
    documents->setValue(QStringLiteral("Fecha"), modified);
    // The owner list stores only after the row posts. A refused post leaves the row in edit.
    if (documents->post()) PostToOwnerList();
}

// What is typed into the additional contacts is stored with the tab's "Aceptar" and with
// the form's, and dropped with either "Cancelar"; a new contact the user left untouched
// is never stored.
bool TBrimDBFormClientes::FinishAdditionalContact(bool store) {
    // Any cell still being typed is committed first, in the table and then (only if that succeeds)
    // on the card, because the && stops at the first refusal.
    if (store && !(cxGridDBTableViewContactos->CommitEditing() && cxGridDBCardViewContactos->CommitEditing())) return false;
    Dataset* rows = FindDataSource(QStringLiteral("DataSourceContactos"))->dataSet();
    // A dataset with no row being inserted or edited has nothing to finish, which counts as done.
    if (!rows || rows->state() == Dataset::State::Browse || rows->state() == Dataset::State::Inactive) return true;
    auto* list = qobject_cast<TBrimDBFormListClientes*>(OwnerList.data());
    // Cases: storing with a successful post gives true; not storing cancels and gives true; a
    // refused post cancels only when the owner list reports the new contact untouched, and
    // otherwise gives false with the row still open.
    if (store && rows->post()) return true;
    if (!store || (list && list->NewAdditionalContactIsUntouched())) {
        rows->cancel();
        return true;
    }
    return false;
}

// The form's question covers the additional contact being typed too; a contact whose store
// is refused keeps the form open with it.
void TBrimDBFormClientes::FormCloseQuery(bool& canClose) {
    // The opener is checked before the base form asks its own question.
    opener_->Check();
    TBrimDBForm::FormCloseQuery(canClose);
    if (!canClose) return;
    // An accepted dialog stores the contact being typed, and any other result drops it. A refusal
    // keeps the form open.
    canClose = FinishAdditionalContact(result() == QDialog::Accepted);
}

// Only once the form goes: a refused save keeps it open, and its documents watched.
void TBrimDBFormClientes::FormClose() {
    // The opener is released before the base form closes.
    opener_->Release();
    TBrimDBForm::FormClose();
}

// A cell that refuses its text keeps the view it is being typed in.
void TBrimDBFormClientes::dxBarButtonVistaClick(bool down) {
    // When the view cannot switch, the action is set back with its signals blocked, so toggled
    // does not call this method again.
    if (cxGridDBCardViewContactos->ShowCards(down)) return;
    QAction* cards = ui_->cxTabSheetContactos->findChild<QAction*>(QStringLiteral("dxBarButtonVista"));
    const QSignalBlocker unswitched(cards);
    cards->setChecked(!down);
}

void TBrimDBFormClientes::FormShow() {
    TBrimDBForm::FormShow();
    if (DataModuleMain) DataModuleMain->ReadPlaceLookUps();
    // setWindowTitle with an unchanged title emits nothing, so the signal is emitted by hand. That
    // is what reloads the class, country and province lists connected to it in buildHeader.
    setWindowTitle(windowTitle());   // look-ups reload
    emit windowTitleChanged(windowTitle());
    // Hides each column whose field is in the list, ignoring case, and shows every other column.
    const auto showOnly = [](GridView* grid, const QStringList& hidden) {
        for (int column = 0; column < grid->Model()->columnCount(); ++column)
            grid->setColumnHidden(column, hidden.contains(grid->FieldNameOf(column), Qt::CaseInsensitive));
    };
    showOnly(cxGridDBTableView1, {QStringLiteral("ID_CONTACTOS_NOTAS"), QStringLiteral("ID_CONTACTOS"), QStringLiteral("TXT")});
    // The note first, then its date; rows grow to the note's text.
    if (const int note = cxGridDBTableView1->ColumnOfField(QStringLiteral("RTF")); note >= 0) {
        cxGridDBTableView1->SetColumnDelegate(QStringLiteral("RTF"), notesDelegate_);
        QHeaderView* header = cxGridDBTableView1->horizontalHeader();
        // moveSection works on visual positions, so the note column's visual index is looked up
        // first. The resize mode takes the logical index.
        header->moveSection(header->visualIndex(note), 0);
        header->setSectionResizeMode(note, QHeaderView::Stretch);
    }
    // Rows grow to the height the RTF delegate and the thumbnails need.
    cxGridDBTableView1->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    showOnly(cxGridDocumentos, {QStringLiteral("ID_CONTACTOS_DOCUMENTOS"), QStringLiteral("ID_CONTACTOS"),
                                QStringLiteral("Tamano")});
    // The file first, then its name and date; rows grow to their pictures.
    if (const int file = cxGridDocumentos->ColumnOfField(QStringLiteral("Archivo")); file >= 0) {
        QHeaderView* header = cxGridDocumentos->horizontalHeader();
        header->moveSection(header->visualIndex(file), 0);
    }
    cxGridDocumentos->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    showOnly(cxGridDBTableViewContactos, {QStringLiteral("ID_CONTACTOS"), QStringLiteral("ParentID"), QStringLiteral("ID_EXT"),
                                          QStringLiteral("NombreComercial"), QStringLiteral("EntryID"),
                                          QStringLiteral("LastModificationTime"), QStringLiteral("VCardUID"),
                                          QStringLiteral("SyncedModificationTime")});
    // The additional contacts show the list's captions and class names.
    if (auto* list = qobject_cast<TBrimDBFormListClientes*>(OwnerList.data())) {
        // Labels are copied by field name from the owner list's query, so the additional contacts
        // share the list's captions.
        if (Dataset* contacts = cxGridDBTableViewContactos->Model()->GetDataset())
            for (int i = 0; i < contacts->fieldCount(); ++i)
                if (const Field* shown = list->QueryMaster->findField(contacts->field(i)->name()))
                    contacts->field(i)->setLabel(shown->label());
        cxGridDBTableViewContactos->Model()->SetLookup(QStringLiteral("ID_CONTACTOS_TIPOS"),
                                                        list->cxGrid1DBTableView1->Model()->Lookup(QStringLiteral("ID_CONTACTOS_TIPOS")));
        std::vector<QString> rows;
        for (int column = 0; column < cxGridDBTableViewContactos->Model()->columnCount(); ++column)
            if (!cxGridDBTableViewContactos->isColumnHidden(column)) rows.push_back(cxGridDBTableViewContactos->FieldNameOf(column));
        // The card rows are the visible columns in model order, taken after the columns were
        // hidden above.
        cxGridDBCardViewContactos->SetRows(rows);
        // A column narrower than its texts widens to them; the last one fills what is left.
        GridView& table = *cxGridDBTableViewContactos;
        table.horizontalHeader()->setStretchLastSection(true);
        // Each visible column keeps the wider of its current width and its contents' width: at 100
        // pixels with contents of 140 it becomes 140, and with contents of 60 it stays 100.
        for (int column = 0; column < table.Model()->columnCount(); ++column) {
            if (table.isColumnHidden(column)) continue;
            const int width = table.columnWidth(column);
            table.resizeColumnToContents(column);
            table.setColumnWidth(column, std::max(width, table.columnWidth(column)));
        }
    }
    // A contact not yet stored filters by an empty key. AddContactEvent filters again once a key
    // exists.
    if (Dataset* contact = FindDataSource(QStringLiteral("DataSourceMaster"))->dataSet())
        EventGrids->FilterEventGrids(contact->value(QStringLiteral("ID_CONTACTOS")), contact->value(QStringLiteral("Nombre")).toString());
    if (Dataset* documents = cxGridDocumentos->Model()->GetDataset()) {
        for (const char* name : {"Archivo", "Nombre", "Fecha"})
            if (Field* field = documents->findField(QString::fromLatin1(name))) field->setLabel(translate(QString::fromLatin1(name)));
        if (const int column = cxGridDocumentos->ColumnOfField(QStringLiteral("Nombre")); column >= 0)
            cxGridDocumentos->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Stretch);
    }
    if (Dataset* notes = cxGridDBTableView1->Model()->GetDataset())
        for (const auto& [name, caption] : {std::pair{"RTF", "Nota"}, std::pair{"Fecha", "Fecha"}})
            if (Field* field = notes->findField(QString::fromLatin1(name))) field->setLabel(translate(QString::fromLatin1(caption)));
    Dataset* buffer = FindDataSource(QStringLiteral("DataSourceMaster"))->dataSet();
    // A contact being inserted starts in class 0, which the class box shows empty.
    if (buffer && buffer->state() == Dataset::State::Insert) buffer->setValue(QStringLiteral("ID_CONTACTOS_TIPOS"), 0);
}

// A file that cannot be read is reported and nothing is added. The row holds only the file's name,
// its bytes, its size in KB and the current time.
bool TBrimDBFormClientes::AttachDocument(const QString& path) {
    Dataset* documents = FindDataSource(QStringLiteral("DataSourceDocumentos"))->dataSet();
    if (!documents) return false;
    bool ok = false;
    const QByteArray bytes = readFile(path, ok);
    if (!ok) {
        ShowMessageDlg(translate(QStringLiteral("No se puede leer el archivo.")) + u' ' + path, MsgKind::Error, MsgButtons::Ok);
        return false;
    }
    documents->append();
    documents->setValue(QStringLiteral("Nombre"), QFileInfo(path).fileName());
    documents->setValue(QStringLiteral("Archivo"), bytes);
    documents->setValue(QStringLiteral("Tamano"), SizeInKB(bytes.size()));
    documents->setValue(QStringLiteral("Fecha"), QDateTime::currentDateTime());
    // A refused post returns false without storing through the owner list.
    if (!documents->post()) return false;
    PostToOwnerList();
    return true;
}

void TBrimDBFormClientes::dxBarDBNavInsert2Click() {
    const QString path = AskOpenFileName(this, QString(), QStringLiteral("(*.*)"));
    // An empty path means the user cancelled the dialog.
    if (!path.isEmpty()) AttachDocument(path);
}

// The note editor works on the buffer's note row; the note's plain text goes into TXT
// beside its RTF, so the notes can be listed and searched.
void TBrimDBFormClientes::EditNote(int mode) {
    Dataset* notes = FindDataSource(QStringLiteral("DataSourceNotas"))->dataSet();
    if (!notes || !FormMain || (mode != 1 && notes->isEmpty())) return;
    static const char* const kCaptions[] = {"", "Crear", "Modificar", "Eliminar"};
    // The editor is a local modal dialog, so its edits end before this method returns.
    TFormArticulos editor(this, FormMain->Connection(), [](QWidget* form) { FormMain->TranslateForm(form); });
    editor.Commands().EnableSpellChecking(FormMain->DataModule().dxSpellChecker1,
                                          translate(QStringLiteral("Añadir al diccionario")));
    editor.setWindowTitle(translate(QString::fromUtf8(kCaptions[mode])));
    // The editor shares the form's notes dataset, so it works directly on the row appended or
    // edited below.
    editor.DataSourceMaster->setDataSet(notes);
    editor.EditMode = mode;
    if (mode == 1) {
        // A created note's contact key is set from the form's contact only when the append left it
        // empty.
        notes->append();
        // the note belongs to the contact of this form, which the editor requires
        if (notes->value(QStringLiteral("ID_CONTACTOS")).toString().isEmpty())
            notes->setValue(QStringLiteral("ID_CONTACTOS"),
                            FindDataSource(QStringLiteral("DataSourceMaster"))->dataSet()->value(QStringLiteral("ID_CONTACTOS")));
    }
    if (mode == 2) notes->edit();
    // Any refusal cancels the append or edit. For delete, nothing was changed, so cancel leaves
    // the row as it was.
    if (editor.exec() != QDialog::Accepted) {
        notes->cancel();
        return;
    }
    if (mode == 3) {
        notes->remove();
    } else {
        // The plain text is taken from the editor's document after it was accepted and before the
        // post, so TXT and RTF are stored together.
        notes->setValue(QStringLiteral("TXT"), rtf::RtfDocumentAdaptor::plainText(*editor.GetRichEdit()->document()));
        notes->post();
    }
    // Every accepted mode is stored through the owner list, deletions included.
    PostToOwnerList();
}

void TBrimDBFormClientes::dxBarDBNavDelete2Click() {
    Dataset* documents = FindDataSource(QStringLiteral("DataSourceDocumentos"))->dataSet();
    if (!documents || documents->isEmpty()) return;
    // Only "Yes" deletes. "No" and "Cancel" both leave the document.
    if (ShowMessageDlg(translate(QStringLiteral("¿Desea eliminar este documento?")), MsgKind::Confirmation,
                       MsgButtons::YesNoCancel) != mrYes)
        return;
    documents->remove();
    PostToOwnerList();
}

void TBrimDBFormClientes::dxBarDBNavInsert3Click() {
    Dataset* rows = FindDataSource(QStringLiteral("DataSourceContactos"))->dataSet();
    if (!rows) return;
    // A contact being typed is stored first if the user gave it something, else dropped; a
    // refused one stays, being typed.
    if (!FinishAdditionalContact(true)) return;
    // A successful append opens the new row's Nombre for typing, in whichever view is shown.
    if (rows->append()) EditAdditionalContact(QStringLiteral("Nombre"));
}

// The user's edit opens the contact's row where the user looks: on its card (the row that
// typing edits there, unless a field is named), or in the table.
void TBrimDBFormClientes::EditAdditionalContact(const QString& field) {
    Dataset* rows = FindDataSource(QStringLiteral("DataSourceContactos"))->dataSet();
    GridView* grid = cxGridDBTableViewContactos;
    if (!rows || rows->isEmpty()) return;
    // The current record is mapped to its view row. A record the view does not show opens nothing.
    const int row = grid->Model()->RowOfRecNo(rows->recNo());
    if (row < 0) return;
    if (QAction* cards = ui_->cxTabSheetContactos->findChild<QAction*>(QStringLiteral("dxBarButtonVista")); cards && cards->isChecked()) {
        // On the cards, an unnamed field means the field the card view has current.
        cxGridDBCardViewContactos->EditField(row, field.isEmpty() ? cxGridDBCardViewContactos->CurrentField() : field);
        return;
    }
    // In the table, an unnamed field means the Nombre column. A view without that column opens
    // nothing.
    const int column = grid->ColumnOfField(field.isEmpty() ? QStringLiteral("Nombre") : field);
    if (column < 0) return;
    const QModelIndex cell = grid->Model()->index(row, column);
    grid->setFocus();
    grid->setCurrentIndex(cell);
    grid->edit(cell);
}

bool TBrimDBFormClientes::SettleOnAdditionalContact() {
    // A cell typed on a card is committed before the table settles, and only the table's answer is
    // returned.
    cxGridDBCardViewContactos->CommitEditing();
    return cxGridDBTableViewContactos->SettleOnHighlightedRow();
}

void TBrimDBFormClientes::dxBarDBNavDelete3Click() {
    auto* list = qobject_cast<TBrimDBFormListClientes*>(OwnerList.data());
    Dataset* rows = FindDataSource(QStringLiteral("DataSourceContactos"))->dataSet();
    // Deleting needs the owner list, which does the deletion itself, and a contact the views could
    // settle on.
    if (!list || !rows || rows->isEmpty() || !SettleOnAdditionalContact()) return;
    if (ShowMessageDlg(translate(QStringLiteral("¿Desea eliminar este contacto?")), MsgKind::Confirmation,
                       MsgButtons::YesNoCancel) == mrYes)
        list->DeleteAdditionalContact();
}

void TBrimDBFormClientes::wireEventCommands() {
    // Each entry is the page holding the command, its action's name, the activity id passed to the
    // new event and whether it goes into the history. The three pending commands pass "1", "2" and
    // "3"; the history command passes an empty id.
    const std::tuple<QWidget*, const char*, const char*, bool> commands[] = {
        {ui_->cxTabSheetPendientes, "dxBarButton1", "1", false}, {ui_->cxTabSheetPendientes, "dxBarButton2", "2", false},
        {ui_->cxTabSheetPendientes, "dxBarButton3", "3", false}, {ui_->cxTabSheetHistorial, "dxBarButton4", "", true}};
    for (const auto& [page, name, activity, finished] : commands) {
        QAction* command = page->findChild<QAction*>(QString::fromLatin1(name));
        command->setEnabled(true);
        connect(command, &QAction::triggered, this,
                [this, id = QString::fromLatin1(activity), history = finished] { AddContactEvent(id, history); });
    }
}

void TBrimDBFormClientes::AddContactEvent(const QString& activityId, bool finished) {
    Dataset* buffer = FindDataSource(QStringLiteral("DataSourceMaster"))->dataSet();
    if (!buffer || !FormMain) return;
    // A contact is stored once its key is above 0. An unstored one is stored first through the
    // owner list.
    const bool stored = buffer->value(QStringLiteral("ID_CONTACTOS")).toLongLong() > 0;
    if (!stored) PostToOwnerList();
    const qint64 key = buffer->value(QStringLiteral("ID_CONTACTOS")).toLongLong();
    // The key is read again after the store, since storing gives the contact its key.
    if (key <= 0) return;   // not stored: the save has said why
    // The grids were filtered for a contact without a key: the new event must show there.
    if (!stored && EventGrids)
        EventGrids->FilterEventGrids(buffer->value(QStringLiteral("ID_CONTACTOS")),
                                     buffer->value(QStringLiteral("Nombre")).toString());
    // The key goes as text, and the finished flag is passed for both of the last two arguments.
    FormMain->NewSchedulerEvent(activityId, QString::number(key), finished, finished);
}
