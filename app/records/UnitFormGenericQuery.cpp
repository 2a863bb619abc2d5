#include "records/UnitFormGenericQuery.h"

#include "platform/data/SqlDialect.h"
#include "shell/DebuggerCheck.h"
#include "records/GenericSearch.h"
#include "shell/MessageDlg.h"
#include "shell/StoredColor.h"
#include "shell/UnitDataModuleMain.h"
#include "shell/UnitFormMain.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/data/KeyRangeScan.h"
#include "platform/data/Placeholders.h"
#include "platform/shell/ApplicationEvents.h"
#include "platform/shell/CommandIcons.h"
#include "ui_FormGenericQuery.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr int kNormalHeight = 120;
constexpr int kAdvancedHeight = 300;
// The rows found come as the list's own do: a screenful at once, the rest in slices.
constexpr int kFirstRows = 500;
constexpr int kSliceRows = 5000;

// A statement with the values of its placeholders, as a list holds it.
struct ListedStatement {
    QString sql;
    std::vector<std::pair<QString, QVariant>> values;

    static ListedStatement Of(const Dataset& dataset) {
        ListedStatement listed{dataset.sql(), {}};
        for (const QString& name : placeholderNames(listed.sql)) listed.values.emplace_back(name, dataset.parameter(name));
        return listed;
    }
    void SetOn(Dataset& dataset) const {
        dataset.setSql(sql);
        dataset.clearParameters();
        for (const auto& [name, value] : values) dataset.setParameter(name, value);
    }
};

// A text of several lines is translated line by line.
QString translateLines(const QString& text) {
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) line = translate(line);
    return lines.join(u'\n');
}

bool isOffered(FieldKind kind) { return kind != FieldKind::Blob && kind != FieldKind::AutoInc; }

}  // namespace

TFormGenericQuery::TFormGenericQuery(QWidget* owner) : QDialog(owner), ui_(new Ui::TFormGenericQuery) {
    ui_->setupUi(this);
    EditFields = ui_->EditFields;
    ButtonBuscar = ui_->ButtonBuscar;
    LabelBusqueda = ui_->LabelBusqueda;
    ListBoxFields = ui_->ListBoxFields;
    setObjectName(QStringLiteral("FormGenericQuery"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(265, kNormalHeight);
    ui_->Image1->setPixmap(CommandIcon(QStringLiteral("ActionBuscar")).pixmap(32, 32));
    QPalette link = ui_->LabelBusqueda->palette();
    link.setColor(QPalette::WindowText, ColorFromStored(13977088));
    ui_->LabelBusqueda->setPalette(link);
    ui_->LabelBusqueda->setCursor(Qt::PointingHandCursor);
    ui_->LabelBusqueda->installEventFilter(this);
    connect(ui_->ButtonBuscar, &QPushButton::clicked, this, [this] { ButtonBuscarClick(); });
    // The window's one field: Enter in it searches.
    ApplicationEvents::KeepEnter(ui_->EditFields);
    ui_->ButtonBuscar->setDefault(true);
    if (FormMain) FormMain->TranslateForm(this);
    showMode();
}

TFormGenericQuery::~TFormGenericQuery() = default;

void TFormGenericQuery::Prepare(Dataset* dataset, const QString& baseSql, const QStringList& savedOrigins,
                                const QString& fieldList, const QString& extraClause,
                                const std::function<bool(const Field&)>& shown) {
    searchDataSet_ = dataset;
    scan_ = std::make_unique<KeyRangeScan>(dataset->connection());
    savedOrigins_ = savedOrigins;
    extraClause_ = extraClause;
    baseSql_ = listSql_ = baseSql;
    if (const int orderBy = baseSql_.indexOf(QLatin1String("ORDER BY ")); orderBy >= 0) baseSql_.truncate(orderBy);
    ui_->ListBoxFields->clear();
    FieldNames.clear();
    const auto offer = [this](const Field& field) {
        ui_->ListBoxFields->addItem(field.label());
        FieldNames << field.name();
    };
    if (fieldList.isEmpty()) {
        for (int i = 0; i < dataset->fieldCount(); ++i)
            if (const Field& field = *dataset->field(i); isOffered(field.kind()) && (!shown || shown(field))) offer(field);
    } else {
        for (const QString& name : fieldList.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts))
            if (const Field* field = dataset->findField(name)) offer(*field);
    }
    ui_->ListBoxFields->selectAll();
}

// The scan runs away from the window (KeyRangeScan) and finds the keys of the rows; the grid
// query then reads those rows by their keys, its conditions unchanged, so the window waits
// for the rows found rather than for a scan of every row. A search started while another
// runs replaces it; the list keeps what it showed until the latest search's rows come.
void TFormGenericQuery::RunSearch() {
    if (!searchDataSet_) return;
    if (FormMain) FormMain->SetBusy(true);
    Dataset& dataset = *searchDataSet_;
    for (int i = 0; i < dataset.fieldCount() && i < savedOrigins_.size(); ++i) dataset.field(i)->setOrigin(savedOrigins_[i]);
    const SqlDialect dialect = dataset.connection() ? dataset.connection()->dialect() : SqlDialect::Unknown;
    std::vector<SearchColumn> columns;
    for (int i = 0; i < ui_->ListBoxFields->count() && i < FieldNames.size(); ++i) {
        if (!ui_->ListBoxFields->item(i)->isSelected()) continue;
        if (const Field* field = dataset.findField(FieldNames[i]))
            columns.push_back({quoteOrigin(dialect, field->origin().isEmpty() ? field->name() : field->origin()), field->kind()});
    }
    const QString text = ui_->EditFields->text(), dateFormat = QLocale().dateFormat(QLocale::ShortFormat);
    const SearchStatement statement = BuildSearchStatement(dialect, baseSql_, columns, text, dateFormat, extraClause_);
    const int search = ++searches_;
    if (statement.conditions == 0) {
        searchEnded();
        ShowMessageDlg(translateLines(GenericSearchText("IDS_44")), MsgKind::Error, MsgButtons::Ok);
        return;
    }
    DebugDump(DescribeStatement(statement), FormMain ? FormMain->DataPath : QString());
    const Field* key = nullptr;
    for (int i = 0; i < dataset.fieldCount() && !key; ++i)
        if (const Field* field = dataset.field(i); field->isKey() && isWholeNumber(field->kind())) key = field;
    const QString keyColumn = !key ? QString() : quoteOrigin(dialect, key->origin().isEmpty() ? key->name() : key->origin());
    if (!key || keyAmong(dialect, keyColumn, QStringLiteral(":BUSCARCLAVES")).isEmpty()) return openFound(search, statement);
    searching_ = true;
    setCursor(Qt::BusyCursor);
    const auto scanned = [=, baseSql = baseSql_, extraClause = extraClause_](const QString& range) {
        return BuildSearchStatement(dialect, baseSql, columns, text, dateFormat, extraClause, range);
    };
    ScanForKeys(*scan_, scanned, keyColumn, quoteIdentifier(dialect, key->name()), baseSql_,
                [this, search, statement, scanned, dialect, keyColumn](bool found, std::vector<qint64> keys) {
        // A scan that could not run there runs in the window, as where no second session opens.
        if (!found) return openFound(search, statement);
        std::vector<std::pair<QString, QVariant>> keyLists;
        SearchStatement keyed = scanned(KeysAmong(dialect, keyColumn, keys, keyLists));
        keyed.values.insert(keyed.values.end(), keyLists.begin(), keyLists.end());
        openFound(search, keyed, &keys);
    });
}

// The rows of the latest search into the grid query; a search replaced by a later one shows nothing.
// Rows found by their keys among the rows the list holds of its own statement are taken from
// those, not read again, while they are still what the database holds. A search that finds
// nothing leaves the list the rows it showed: once the window closes, an empty list would not
// say why.
void TFormGenericQuery::openFound(int search, const SearchStatement& statement, const std::vector<qint64>* keys) {
    if (search != searches_ || !searchDataSet_) return;
    Dataset& dataset = *searchDataSet_;
    const bool closes = closesWhenFound_;
    if (keys && keys->empty()) {
        searchEnded();
        if (closes) closeOrSayNothingFound(false);
        return;
    }
    bool opened = keys && dataset.sql() == listSql_ && placeholderNames(listSql_).isEmpty() &&
                  dataset.openOnRowsHeld(statement.sql, statement.values, *keys);
    bool found = opened;
    if (!opened) {
        const ListedStatement listed = ListedStatement::Of(dataset);
        ListedStatement{statement.sql, statement.values}.SetOn(dataset);
        // Read as a refresh reads: rows that cannot be read leave the list's, and the record
        // the list stood on is sought among the rows found, or again among its own.
        opened = dataset.refreshInSlices(kFirstRows, kSliceRows);
        found = opened && !dataset.isEmpty();
        if (opened && !found) {
            listed.SetOn(dataset);
            dataset.refreshInSlices(kFirstRows, kSliceRows);
        }
    }
    searchEnded();
    if (!opened) ShowMessageDlg(dataset.lastError(), MsgKind::Error, MsgButtons::Ok);
    else if (closes) closeOrSayNothingFound(found);
}

void TFormGenericQuery::searchEnded() {
    searching_ = false;
    unsetCursor();
    closesWhenFound_ = false;
}

// The window stays for another try when nothing was found, and says so: an empty grid
// behind it alone does not tell a search that found nothing from one that did not run.
void TFormGenericQuery::ButtonBuscarClick() {
    closesWhenFound_ = true;
    RunSearch();
}

void TFormGenericQuery::closeOrSayNothingFound(bool found) {
    if (found) {
        accept();
        return;
    }
    ShowMessageDlg(translate(QStringLiteral("No se ha encontrado ningún registro con ese texto.")), MsgKind::Information,
                   MsgButtons::Ok);
    ui_->EditFields->setFocus();
    ui_->EditFields->selectAll();
}

void TFormGenericQuery::LabelBusquedaClick() {
    advanced_ = !advanced_;
    showMode();
}

void TFormGenericQuery::showMode() {
    ui_->LabelBusqueda->setText(translate(GenericSearchText(advanced_ ? "IDS_49" : "IDS_48")));
    setFixedSize(width(), advanced_ ? kAdvancedHeight : kNormalHeight);
    placeLinkBesideButton();
}

// The link and the button share a line whose room depends on the font and the language:
// the button keeps its text whole at the right edge, and the link ends before it, starting
// under the picture when the text needs the room.
void TFormGenericQuery::placeLinkBesideButton() {
    constexpr int kMargin = 8, kGap = 6;
    QPushButton* button = ui_->ButtonBuscar;
    QLabel* link = ui_->LabelBusqueda;
    const int buttonWidth = std::max(button->width(), button->sizeHint().width());
    button->setGeometry(width() - kMargin - buttonWidth, button->y(), buttonWidth, button->height());
    QFont underlined = link->font();
    underlined.setUnderline(true);
    const int needed = QFontMetrics(underlined).horizontalAdvance(link->text()) + 2;
    const int room = button->x() - kGap - ui_->EditFields->x();
    const int left = needed <= room ? ui_->EditFields->x() : kMargin;
    link->setGeometry(left, link->y(), std::min(needed, button->x() - kGap - left), link->height());
}

void TFormGenericQuery::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    placeLinkBesideButton();   // the skin's look is known now
    ui_->EditFields->setFocus();
    ui_->EditFields->selectAll();
}

bool TFormGenericQuery::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->LabelBusqueda) {
        const auto underline = [this](bool on) {
            QFont font = ui_->LabelBusqueda->font();
            font.setUnderline(on);
            ui_->LabelBusqueda->setFont(font);
        };
        if (event->type() == QEvent::Enter) underline(true);
        else if (event->type() == QEvent::Leave) underline(false);
        else if (event->type() == QEvent::MouseButtonRelease) LabelBusquedaClick();
    }
    return QDialog::eventFilter(watched, event);
}
