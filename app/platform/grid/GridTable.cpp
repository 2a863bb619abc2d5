#include "platform/grid/GridTable.h"

#include "platform/data/Dataset.h"
#include "platform/data/SqliteFunctions.h"
#include "platform/editors/TypedDate.h"
#include "platform/editors/TypedNumber.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridFilter.h"
#include "platform/grid/GridView.h"

#include <QHeaderView>

namespace {

bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// The date, and the time when one follows it, that a cell's text shows in the short form of
// the grids' language (the program's, or Spanish under the C locale) or of the default locale.
std::optional<QDateTime> dateTimeShownBy(const QString& text) {
    const qsizetype space = text.indexOf(u' ');
    for (const QLocale& locale : {collationLocale(), QLocale()}) {
        const std::optional<QDate> date = ParseTypedDate(space < 0 ? text : text.left(space), locale);
        if (!date) continue;
        if (space < 0) return QDateTime(*date, QTime(0, 0));
        if (const std::optional<QTime> time = ParseTypedTime(text.mid(space + 1).trimmed(), locale))
            return QDateTime(*date, *time);
    }
    return std::nullopt;
}

// A cell goes out as the value its text shows, never as a key or a stored value the grid
// shows otherwise: a look-up's name or a state's word is text, an all-day event's end is
// the last day shown. A value shown to the minute keeps its seconds.
GridTable::Cell shownCell(const QVariant& typed, const QString& text) {
    if (isNumber(typed)) {
        // Read as the grid writes it, in its language, by the reader of every typed number.
        const TypedNumber shown = ReadTypedNumber(text, collationLocale());
        if (shown.reading != TypedNumber::Reading::Number) return {QVariant(), text};
        return {shown.value == typed.toDouble() ? typed : QVariant(shown.value), text};
    }
    if (typed.typeId() == QMetaType::QDate || typed.typeId() == QMetaType::QDateTime) {
        const std::optional<QDateTime> shown = dateTimeShownBy(text);
        if (!shown) return {QVariant(), text};
        const QDateTime held = typed.toDateTime();
        if (held.date() == shown->date() && held.time().hour() == shown->time().hour() &&
            held.time().minute() == shown->time().minute())
            return {typed, text};
        if (typed.typeId() == QMetaType::QDate) return {shown->date(), text};
        return {*shown, text};
    }
    return {typed, text};
}

}  // namespace

GridTable TableOfGrid(const GridView& grid, const QString& title) {
    GridTable table;
    table.title = title;
    const DatasetModel* model = grid.Model();
    const Dataset* dataset = model->GetDataset();
    if (!dataset || !dataset->isOpen()) return table;
    std::vector<int> shown;
    const QHeaderView* header = grid.horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (grid.isColumnHidden(column) || column >= dataset->fieldCount()) continue;
        shown.push_back(column);
        // A look-up column goes out as the names the grid shows, not as its keys.
        table.columns.push_back({model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                                 model->ShowsText(column) ? FieldKind::Text : dataset->field(column)->kind()});
    }
    table.rows.reserve(size_t(model->rowCount()));
    for (int row = 0; row < model->rowCount(); ++row) {
        const int recNo = model->RecNoOfRow(row);
        std::vector<GridTable::Cell> cells;
        cells.reserve(shown.size());
        for (size_t at = 0; at < shown.size(); ++at) {
            const int column = shown[at];
            QVariant typed;
            const QVariant stored = dataset->valueAt(recNo, column);
            if (stored.isValid()) convertToKind(dataset->field(column)->kind(), stored, typed);
            QString text = model->DisplayText(recNo, column);
            if (table.columns[at].kind == FieldKind::Bool && typed.isValid())
                text = typed.toBool() ? QStringLiteral("1") : QStringLiteral("0");
            cells.push_back(shownCell(typed, text));
        }
        table.rows.push_back(std::move(cells));
    }
    return table;
}

namespace {

FieldKind kindOfValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool: return FieldKind::Bool;
    case QMetaType::Int: case QMetaType::UInt: return FieldKind::Int;
    case QMetaType::LongLong: case QMetaType::ULongLong: return FieldKind::LargeInt;
    case QMetaType::Double: return FieldKind::Float;
    case QMetaType::QDateTime: case QMetaType::QDate: return FieldKind::DateTime;
    default: return FieldKind::Text;
    }
}

}  // namespace

GridTable TableOfView(const QTableView& view, const QString& title) {
    GridTable table;
    table.title = title;
    const QAbstractItemModel* model = view.model();
    if (!model) return table;
    // Every row, also those still to come to a list that fills in slices.
    if (auto* filter = qobject_cast<GridFilterModel*>(view.model())) filter->FilterAll();
    std::vector<int> shown;
    const QHeaderView* header = view.horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (view.isColumnHidden(column)) continue;
        shown.push_back(column);
        FieldKind kind = FieldKind::Text;
        for (int row = 0; row < model->rowCount(); ++row) {
            // A column the view shows as check boxes is a flag, whatever its first value.
            if (model->index(row, column).data(Qt::CheckStateRole).isValid()) {
                kind = FieldKind::Bool;
                break;
            }
            const QVariant value = model->index(row, column).data(Qt::EditRole);
            if (value.isValid() && !value.isNull()) {
                kind = kindOfValue(value);
                break;
            }
        }
        table.columns.push_back({model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), kind});
    }
    table.rows.reserve(size_t(model->rowCount()));
    for (int row = 0; row < model->rowCount(); ++row) {
        std::vector<GridTable::Cell> cells;
        cells.reserve(shown.size());
        for (const int column : shown) {
            const QModelIndex index = model->index(row, column);
            QVariant typed = index.data(Qt::EditRole);
            if (typed.isNull()) typed = QVariant();
            // A check box shows a flag not set yet as off.
            if (const QVariant check = index.data(Qt::CheckStateRole); check.isValid()) typed = check.toInt() == Qt::Checked;
            QString text = index.data(Qt::DisplayRole).toString();
            if (typed.typeId() == QMetaType::Bool) text = typed.toBool() ? QStringLiteral("1") : QStringLiteral("0");
            cells.push_back(shownCell(typed, text));
        }
        table.rows.push_back(std::move(cells));
    }
    return table;
}

size_t ShownPosition(const QTableView& view, int logical) {
    const QHeaderView* header = view.horizontalHeader();
    if (logical < 0 || view.isColumnHidden(logical)) return 0;
    size_t position = 0;
    for (int visual = 0; visual < header->visualIndex(logical); ++visual)
        if (!view.isColumnHidden(header->logicalIndex(visual))) ++position;
    return position;
}
