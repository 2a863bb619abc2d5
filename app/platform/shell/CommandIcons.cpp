/*
 * Maps command names of the program's windows to freedesktop icon theme names through one static
 * table, where each row gives a preferred name and a fallback. CommandIconName picks whichever of
 * the two the current theme actually has. CommandIcon wraps that theme picture in
 * FadedWhenDisabled, which lets the theme draw every mode except disabled; the disabled form is
 * the normal picture drawn at low opacity. SetIconTheme decides where themes are searched and
 * which one is current, and IconThemeOfSkin reads a theme name out of a skin's style sheet text.
 * Lookups ask the current theme, so the theme must be set before icons are requested.
 */
#include "platform/shell/CommandIcons.h"

#include <QDir>
#include <QPainter>
#include <QIconEngine>
#include <QRegularExpression>
#include <QStandardPaths>

// The theme IconThemeOfSkin returns when a style sheet names none.
const QString kIconTheme = QStringLiteral("breeze");
const QString kDarkIconTheme = QStringLiteral("breeze-dark");

namespace {

// One command's pictures. The command is compared exactly with the name asked for, icon is tried
// first, and fallback is tried only when the theme lacks icon. Rows that give the same name twice
// have nothing else to try.
struct CommandIconRow {
    const char* command;
    const char* icon;
    const char* fallback;
};

// Commands of several windows that do the same thing share a picture; within one
// window unrelated commands never do.
constexpr CommandIconRow kCommandIcons[] = {
    // The main window: ribbon tab "Inicio"
    {"ActionListClientes", "view-pim-contacts", "x-office-address-book"},
    {"ActionListCalendario", "view-calendar", "x-office-calendar"},
    {"ActionListTareas", "view-calendar-tasks", "view-pim-tasks"},
    {"ActionLlamada", "call-start", "call-outgoing"},
    {"ActionReunion", "meeting-attending", "system-users"},
    {"ActionTarea", "task-new", "view-task-add"},
    {"ActionOtras", "appointment-new", "view-calendar-day"},
    {"ActionPersonal", "meeting-organizer", "user-identity"},
    {"ActionEmail", "mail-send", "mail-message-new"},
    // tab "Sistema"
    {"ActionEmpresas", "configure", "preferences-system"},
    {"ActionListActividades", "view-calendar-list", "view-list-details"},
    {"ActionListClientesClases", "tag-people", "tag"},
    {"ActionListPaises", "globe", "applications-internet"},
    {"ActionListProvincias", "mark-location", "find-location"},
    {"ActionOptimizarBD", "server-database", "network-server-database"},
    {"ActionCrearCopia", "backup", "document-save-all"},
    {"ActionRestaurarCopia", "document-revert", "edit-undo"},
    // tab "Extras": the small applications show their own pictures
    {"ActionCalculadora", "accessories-calculator", "applications-utilities"},
    {"ActionBrimEplorer", "internet-web-browser", "applications-internet"},
    {"ActionNotas", "knotes", "accessories-text-editor"},
    // tab "Ayuda" and the quick-access bar
    {"ActionAyuda", "help-contents", "help-browser"},
    {"ActionBuzon", "edit-comment", "help-feedback"},
    {"ActionSoporteRemoto", "krfb", "network-connect"},
    {"ActionAcercaDe", "help-about", "dialog-information"},
    // the application menu
    {"ActionSincronizarContactosOutlook", "folder-sync", "view-refresh"},
    {"ActionSincronizarBrimconO", "document-import", "go-down"},
    {"ActionSincronizarOconBrim", "document-export", "go-up"},
    {"ActionImportarICal", "document-import-ocal", "document-import"},
    {"ActionExportarICal", "document-export-ocal", "document-export"},
    {"ActionSalir", "application-exit", "window-close"},
    // commands reached by key or from other windows
    {"ActionCalendario", "view-calendar-day", "view-calendar"},
    {"ActionCopiar", "edit-copy", "edit-paste"},
    {"ActionCascade", "window-duplicate", "window-new"},
    {"ActionHorizontal", "view-split-top-bottom", "object-rows"},
    {"ActionVertical", "view-split-left-right", "object-columns"},
    {"ActionCerrarVentanas", "window-close", "tab-close"},
    {"ActionAnotar", "view-pim-notes", "document-edit"},
    {"ActionAdjuntar", "mail-attachment", "document-open"},
    {"ActionSincronizar", "state-sync", "folder-sync"},

    // List windows
    {"DataSetInsert1", "list-add", "document-new"},
    {"DataSetVisualizar", "document-preview", "view-preview"},
    {"DataSetEdit1", "document-edit", "edit-rename"},
    {"DataSetDelete1", "edit-delete", "list-remove"},
    {"DataSetCopy", "edit-copy", "edit-paste"},
    {"ActionBuscar", "edit-find", "search"},
    {"ActionRefrescar", "view-refresh", "view-refresh-symbolic"},
    {"ActionSeleccionar", "dialog-ok-apply", "dialog-ok"},
    {"DataSetCommit", "document-save", "dialog-ok"},
    {"DataSetRollback", "document-revert", "dialog-cancel"},
    {"ActionDxImprimir", "document-print", "printer"},
    {"cxGridFirst", "go-first", "go-top"},
    {"cxGridPrior", "go-previous", "go-up"},
    {"cxGridNext", "go-next", "go-down"},
    {"cxGridLast", "go-last", "go-bottom"},
    {"ActionExportarGrid", "document-export", "x-office-spreadsheet"},
    {"ActionConsultarRegistros", "documentinfo", "dialog-information"},
    {"ActionAjustarGrid", "resizecol", "zoom-fit-width"},
    {"ActionPersonalizar", "configure", "preferences-other"},

    // The agenda window
    {"ActionVerEventos", "view-calendar-tasks", "view-calendar-list"},
    {"cxBarEditItemBuscarButton", "edit-clear", "edit-clear-locationbar-rtl"},
    {"ActionVerHistorial", "view-history", "chronometer"},
    {"ActionVerTodo", "view-calendar-agenda", "view-list-text"},
    {"ActionActividad", "view-calendar-timeline", "appointment-new"},
    {"ActionVistaDia", "view-calendar-day", "view-calendar"},
    {"ActionVistaSemanaLaboral", "view-calendar-workweek", "view-calendar-week"},
    {"ActionVistaSemana", "view-calendar-week", "view-calendar"},
    {"ActionVistaMes", "view-calendar-month", "view-calendar"},
    {"ActionAtras", "go-previous", "go-up"},
    {"ActionSiguiente", "go-next", "go-down"},
    {"ActionImprimir", "document-print", "printer"},

    // The rich-text editors (note editor, notepad)
    {"dxBarButtonNew", "document-new", "text-x-generic"},
    {"dxBarButtonOpen", "document-open", "folder-open"},
    {"dxBarButtonSave", "document-save", "media-floppy"},
    {"dxBarButtonSaveAs", "document-save-as", "document-save"},
    {"dxBarButtonPrint", "document-print", "printer"},
    {"dxBarButtonExit", "application-exit", "window-close"},
    {"dxBarButtonCut", "edit-cut", "edit-delete"},
    {"dxBarButtonCopy", "edit-copy", "edit-paste"},
    {"dxBarButtonPaste", "edit-paste", "edit-copy"},
    {"dxBarButtonClear", "edit-delete", "edit-clear"},
    {"dxBarButtonSelectAll", "edit-select-all", "edit-select"},
    {"dxBarButtonUndo", "edit-undo", "document-revert"},
    {"dxBarButtonFind", "edit-find", "search"},
    {"dxBarButtonReplace", "edit-find-replace", "edit-find"},
    {"dxBarButtonBold", "format-text-bold", "format-text-bold-symbolic"},
    {"dxBarButtonItalic", "format-text-italic", "format-text-italic-symbolic"},
    {"dxBarButtonUnderline", "format-text-underline", "format-text-underline-symbolic"},
    {"dxBarButtonAlignLeft", "format-justify-left", "format-justify-left-symbolic"},
    {"dxBarButtonCenter", "format-justify-center", "format-justify-center-symbolic"},
    {"dxBarButtonAlignRight", "format-justify-right", "format-justify-right-symbolic"},
    {"dxBarButtonBullets", "format-list-unordered", "view-list-text"},
    {"dxBarButtonProtected", "object-locked", "lock"},
    {"dxBarButtonFont", "preferences-desktop-font", "format-text-color"},
    {"ContactButton", "view-pim-contacts", "x-office-address-book"},   // the note's contact from the contacts list

    // The web browser's bar and its new-page tab
    {"dxBackBtn", "go-previous", "go-previous-view"},
    {"dxForwardBtn", "go-next", "go-next-view"},
    {"dxRefreshBtn", "view-refresh", "reload"},
    {"dxStopBtn", "process-stop", "dialog-cancel"},
    {"dxHomeBtn", "go-home", "user-home"},
    {"BrimTabNew", "tab-new", "list-add"},

    // Record forms
    {"ActionLayout", "transform-move", "configure"},
    {"ActionClose", "window-close", "dialog-close"},

    // The contacts list and the contact form
    {"ActionVistaTarjetas", "view-list-icons", "view-grid"},
    {"dxBarButton1", "call-start", "phone"},
    {"dxBarButton2", "view-calendar-day", "appointment-new"},
    {"dxBarButton3", "view-task", "task-new"},
    {"dxBarButton4", "view-history", "document-save"},
    {"dxBarDBNavInsert1", "list-add", "document-new"},
    {"dxBarDBNavEdit1", "document-edit", "edit-rename"},
    {"dxBarDBNavDelete1", "edit-delete", "list-remove"},
    {"dxBarDBNavInsert2", "mail-attachment", "document-open"},
    {"dxBarDBNavDelete2", "edit-delete", "list-remove"},
    {"dxBarDBNavInsert3", "contact-new", "list-add"},
    {"dxBarDBNavEdit3", "document-edit", "edit-rename"},
    {"dxBarDBNavDelete3", "edit-delete", "list-remove"},
    {"dxBarDBNavPost3", "dialog-ok", "dialog-ok-apply"},
    {"dxBarDBNavCancel3", "dialog-cancel", "window-close"},
    {"dxBarButtonVista", "view-list-icons", "view-grid"},

    // The print preview
    {"dxBarLargeButtonImprimir", "document-print", "printer"},
    {"dxBarLargeButtonOpcionesImpresion", "configure", "document-properties"},
    {"dxBarLargeButtonExportar", "document-export", "application-pdf"},
    {"dxBarLargeButtonZoomReducir", "zoom-out", "list-remove"},
    {"dxBarLargeButtonZoomAmpliar", "zoom-in", "list-add"},
    {"dxBarLargeButtonZoom100", "zoom-original", "zoom-fit-best"},
    {"dxBarLargeButtonAjustarPagina", "zoom-fit-page", "zoom-fit-best"},
    {"dxBarLargeButtonAnchoPagina", "zoom-fit-width", "zoom-fit-best"},
    {"dxBarLargeButtonPaginaAnterior", "go-previous", "go-up"},
    {"dxBarLargeButtonPaginaSiguiente", "go-next", "go-down"},
    {"dxBarLargeButtonDisenar", "document-page-setup", "document-properties"},

    // The event editor: tabs "Evento" and "Insertar"
    {"dxBarLargeButtonGuardaryCerrar", "document-save", "dialog-ok"},
    {"dxBarLargeButtonCancelar", "window-close", "dialog-close"},
    {"dxBarLargeButtonEliminar", "edit-delete-remove", "user-trash"},
    {"ActionComoRealizada", "checkmark", "dialog-ok-apply"},
    {"ActionComoNoRealizada", "dialog-cancel", "process-stop"},
    {"ActionArchivar", "archive-insert", "folder"},
    {"dxBarLargeButtonPeriodicidad", "appointment-recurring", "view-refresh"},
    {"ActionPrioridadAlta", "mail-mark-important", "go-up"},
    {"ActionPrioridadBaja", "go-down", "arrow-down"},
    {"ActionInsertAtt", "mail-attachment", "document-open"},
    {"cxDBLookupComboBoxNombreButton", "view-pim-contacts", "x-office-address-book"},

    // The e-mail composer: tab "Inicio"
    {"ActionPaste", "edit-paste", "edit-paste-in-place"},
    {"ActionCut", "edit-cut", "edit-delete"},
    {"ActionCopy", "edit-copy", "edit-copy-path"},
    {"ActionSelectAll", "edit-select-all", "edit-select"},
    {"ActionDelete", "edit-delete", "edit-clear"},
    {"ActionUndo", "edit-undo", "go-previous"},
    {"ActionRedo", "edit-redo", "go-next"},
    {"ActionBold", "format-text-bold", "format-text-bold"},
    {"ActionItalic", "format-text-italic", "format-text-italic"},
    {"ActionUnderline", "format-text-underline", "format-text-underline"},
    {"ActionStrikeThrough", "format-text-strikethrough", "format-text-strikethrough"},
    {"ActionJustifyLeft", "format-justify-left", "format-justify-left"},
    {"ActionJustifyCenter", "format-justify-center", "format-justify-center"},
    {"ActionJustifyRight", "format-justify-right", "format-justify-right"},
    {"ActionOutdent", "format-indent-less", "format-indent-less"},
    {"ActionIndent", "format-indent-more", "format-indent-more"},
    {"ActionInsertUnorderedList", "format-list-unordered", "format-list-unordered"},
    {"ActionInsertOrderedList", "format-list-ordered", "format-list-ordered"},
    {"dxBarButtonAdjuntar", "mail-attachment", "document-open"},
    {"dxBarButtonImportanciaAlta", "mail-mark-important", "go-up"},
    {"dxBarButtonImportanciaBaja", "go-down", "arrow-down"},
    {"dxBarButtonConfirmar", "mail-mark-read", "mail-read"},
    {"dxBarButtonInsertImage", "insert-image", "image-x-generic"},
    {"ActionInsertHorizontalRule", "insert-horizontal-rule", "format-justify-fill"},
    {"dxBarButtonInsertLink", "insert-link", "link"},
    {"dxBarLargeButtonInsertTable", "insert-table", "table"},
    // its tab "Código HTML", the memo's own commands
    {"dxBarButtonMemoPegar", "edit-paste", "edit-paste-in-place"},
    {"dxBarButtonMemoCortar", "edit-cut", "edit-delete"},
    {"dxBarButtonMemoCopiar", "edit-copy", "edit-copy-path"},
    {"dxBarButtonMemoSeleccionar", "edit-select-all", "edit-select"},
    {"dxBarButtonMemoEliminar", "edit-delete", "edit-clear"},
    {"dxBarButtonMemoDeshacer", "edit-undo", "go-previous"},
    // its tab "Diseño" of "Herramientas de tabla"
    {"dxBarLargeButton8", "document-properties", "table"},
    {"dxBarLargeButton2", "edit-table-insert-row-above", "insert-table-row"},
    {"dxBarLargeButton3", "edit-table-insert-row-below", "insert-table-row"},
    {"dxBarLargeButton4", "edit-table-insert-column-left", "insert-table"},
    {"dxBarLargeButton5", "edit-table-insert-column-right", "insert-table"},
    {"dxBarLargeButton6", "edit-table-delete-row", "edit-delete"},
    {"dxBarLargeButton7", "edit-table-delete-column", "edit-delete"},
    {"dxBarLargeButton9", "edit-delete", "edit-clear"},
    // its application menu
    {"dxBarButtonNuevo", "document-new", "text-x-generic"},
    {"dxBarButtonAbrir", "document-open", "folder-open"},
    {"dxBarButtonGuardar", "document-save", "document-save-as"},
    {"dxBarButtonImprimir", "document-print", "printer"},
    {"dxBarButtonExit", "application-exit", "window-close"},

    // Button glyphs of the data module's list, chosen by a button's Tag
    {"cxButtonAceptar", "dialog-ok", "dialog-ok-apply"},
    {"cxButtonCancelar", "dialog-cancel", "window-close"},
    {"cxButtonSi", "dialog-ok-apply", "dialog-ok"},
    {"cxButtonNo", "dialog-close", "dialog-cancel"},
    {"cxButtonAyuda", "help-contents", "help-browser"},
    {"cxButtonAbrir", "document-open", "folder-open"},
    {"cxButtonGuardar", "document-save", "document-save-as"},
    {"cxButtonEliminar", "edit-delete", "list-remove"},
    {"cxButtonLimpiar", "edit-clear", "edit-clear-all"},
    {"cxButtonAplicar", "dialog-ok-apply", "dialog-ok"},
};

// A linear scan in table order with an exact, case-sensitive comparison. The first matching row
// wins, and nullptr means the command has no picture.
const CommandIconRow* FindRow(const QString& command) {
    for (const CommandIconRow& row : kCommandIcons)
        if (command == QLatin1String(row.command)) return &row;
    return nullptr;
}

// The theme folders of the system, where freedesktop icon themes are installed.
QStringList SystemIconFolders() {
    // The order matters because themes are searched in this order: each generic data location's
    // icons folder comes first, then /usr/share/icons, then the Qt resource folder :/icons.
    QStringList folders;
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << QDir(data).filePath(QStringLiteral("icons"));
    folders << QStringLiteral("/usr/share/icons") << QStringLiteral(":/icons");
    // removeDuplicates keeps the first occurrence. When a data location already yields
    // /usr/share/icons, that earlier place stays and the explicit entry is dropped.
    folders.removeDuplicates();
    return folders;
}

// A theme's picture whose disabled form is the picture itself faded. The style would
// grey it against a light palette, and a dark skin's light pictures would then look
// enabled. The theme's picture follows a change of theme.
class FadedWhenDisabled : public QIconEngine {
public:
    // Holds the theme picture, as CommandIcon gives it from QIcon::fromTheme, and answers every
    // query from it.
    explicit FadedWhenDisabled(const QIcon& picture) : picture_(picture) {}

    // A request without a scale is drawn at a device pixel ratio of 1.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return draw(size, 1.0, mode, state);
    }
    // At a device pixel ratio above 1 the theme picks the picture made for that scale.
    void virtual_hook(int id, void* data) override {
        // Every other hook goes to the base engine unchanged.
        if (id != QIconEngine::ScaledPixmapHook) return QIconEngine::virtual_hook(id, data);
        auto& wanted = *static_cast<QIconEngine::ScaledPixmapArgument*>(data);
        // The wanted size is divided back by the scale before the theme picture is asked for that
        // scale, and the result goes back through the same argument.
        wanted.pixmap = draw(wanted.size / wanted.scale, wanted.scale, wanted.mode, wanted.state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // Drawn at the painter's device pixel ratio so the picture stays sharp on a high-density
        // screen; drawPixmap then fits it into rect.
        painter->drawPixmap(rect, draw(rect.size(), painter->device()->devicePixelRatio(), mode, state));
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // Sizes, name and nullness come from the wrapped picture, so the icon reports what the
        // theme has.
        return picture_.actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return picture_.availableSizes(mode, state);
    }
    QString iconName() override { return picture_.name(); }
    // True when the theme has no picture of that name, so a QIcon built on this engine reports
    // itself null just as the bare theme icon would.
    bool isNull() override { return picture_.isNull(); }
    QString key() const override { return QStringLiteral("FadedWhenDisabled"); }
    // A new engine over the same picture, for when Qt needs its own copy of the icon's engine.
    QIconEngine* clone() const override { return new FadedWhenDisabled(picture_); }

private:
    QPixmap draw(const QSize& size, qreal scale, QIcon::Mode mode, QIcon::State state) const {
        // Normal, Active and Selected come straight from the theme at the asked scale; only
        // Disabled is redrawn.
        if (mode != QIcon::Disabled) return picture_.pixmap(size, scale, mode, state);
        // The disabled form starts from the normal picture, not from the theme's own disabled one.
        const QPixmap normal = picture_.pixmap(size, scale, QIcon::Normal, state);
        QPixmap faded(normal.size());
        // The new pixmap copies the normal one's pixel size and device pixel ratio, so drawing
        // that pixmap at (0, 0) covers it exactly, pixel for pixel.
        faded.setDevicePixelRatio(normal.devicePixelRatio());
        // Filled transparent first, because a new QPixmap's contents are undefined and the faded
        // picture must let what lies behind it show through.
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        // Each pixel keeps 35% of its alpha: a fully opaque pixel ends near 89 of 255.
        painter.setOpacity(0.35);
        painter.drawPixmap(0, 0, normal);
        return faded;
    }

    QIcon picture_;
};

}  // namespace

// Builds the search list afresh on each call. A non-empty dataFolder goes first, so a theme of the
// same name found there wins over the system's; an empty one leaves only the system folders.
void SetIconTheme(const QString& themeName, const QString& dataFolder) {
    QStringList folders = SystemIconFolders();
    if (!dataFolder.isEmpty()) folders.prepend(dataFolder);
    // Each setting is changed only when it differs, so a call with the current values leaves Qt's
    // theme state as it is.
    if (QIcon::themeSearchPaths() != folders) QIcon::setThemeSearchPaths(folders);
    if (QIcon::themeName() != themeName) QIcon::setThemeName(themeName);
}

QString IconThemeOfSkin(const QString& styleSheet) {
    static const QRegularExpression line(QStringLiteral(R"(icon theme:\s*([\w.+-]+))"));
    const QRegularExpressionMatch match = line.match(styleSheet);
    // Only the first match counts; a sheet with no such text gets kIconTheme.
    return match.hasMatch() ? match.captured(1) : kIconTheme;
}

QString CommandIconName(const QString& command) {
    // Empty when the command has no row or the current theme has neither of its names. The answer
    // therefore depends on the theme that SetIconTheme set at the time of the call.
    const CommandIconRow* row = FindRow(command);
    if (!row) return {};
    // hasThemeIcon wants the very name: Qt would otherwise settle for a shorter one
    // ("document-page" for "document-page-setup"), which pictures something else.
    for (const char* name : {row->icon, row->fallback})
        if (QIcon::hasThemeIcon(QLatin1String(name))) return QLatin1String(name);
    // Neither the preferred name nor the fallback is in the current theme.
    return {};
}

QIcon CommandIcon(const QString& command) {
    const QString name = CommandIconName(command);
    // A command without a picture gets a null QIcon, which callers can test with isNull. Otherwise
    // the theme icon of the chosen name is wrapped so its disabled form is faded; the QIcon takes
    // ownership of the new engine.
    return name.isEmpty() ? QIcon() : QIcon(new FadedWhenDisabled(QIcon::fromTheme(name)));
}

QStringList CommandsWithIcons() {
    QStringList commands;
    // Every command of the table in table order, whether or not the current theme has a picture
    // for it.
    for (const CommandIconRow& row : kCommandIcons) commands << QLatin1String(row.command);
    return commands;
}
