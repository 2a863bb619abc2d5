/*
 * Edits the table under the cursor in the editor's document. Each call puts kFindTable's script
 * and a command body into one function, which returns false when there is no table, and runs it
 * through RunDocumentScript. The search and the change therefore see the same selection. A false
 * or missing answer, as from a view without a document or a wait that ran out, becomes false or no
 * properties. Table attributes are read and written by the names in kAttributes, matched by index
 * with the fields PropertyField returns.
 */
#include "platform/web/DocumentTable.h"

#include "platform/web/DocumentCommands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The element of the cursor and the table, row and cell above it; none above <html>.
const char* kFindTable = R"(
var sel = window.getSelection();
var node = sel && sel.rangeCount ? sel.getRangeAt(0).startContainer : null;
var el = node && node.nodeType == 1 ? node : (node ? node.parentElement : null);
function above(e, tag) {
  for (e = e ? e.parentElement : null; e && e.tagName != 'HTML'; e = e.parentElement)
    if (e.tagName == tag) return e;
  return null;
}
var table = el && el.tagName == 'TABLE' ? el : above(el, 'TABLE');
var cell = el && el.tagName == 'TD' ? el : above(el, 'TD');
var row = above(el, 'TR');
)";

// The new row gets as many cells as the table's first row: with the cursor in the row at rowIndex
// 2, InsertRowBelow inserts at index 3.
QString CommandScript(TableCommand command) {
    switch (command) {
    case TableCommand::InsertRowAbove:
    case TableCommand::InsertRowBelow:
        return QStringLiteral(
                   "if (!row) return false;"
                   "var count = table.rows[0].cells.length;"
                   "var r = table.insertRow(row.rowIndex + %1);"
                   "for (var i = 0; i < count; ++i) r.insertCell(0);"
                   "return true;")
            .arg(command == TableCommand::InsertRowBelow ? 1 : 0);
    // InsertColumnRight inserts after the cursor's cell: from cell index 2, each row gets a cell
    // at index 3 containing a non-breaking space.
    case TableCommand::InsertColumnLeft:
    case TableCommand::InsertColumnRight:
        // A row shorter than the cursor's column gets the cell at its end.
        return QStringLiteral(
                   "if (!cell) return false;"
                   "var at = cell.cellIndex + %1;"
                   "for (var i = 0; i < table.rows.length; ++i) {"
                   "  var r = table.rows[i];"
                   "  r.insertCell(Math.min(at, r.cells.length)).innerHTML = '&nbsp;';"
                   "}"
                   "return true;")
            .arg(command == TableCommand::InsertColumnRight ? 1 : 0);
    // Deletes the row that holds the cursor, found by its index in the table.
    case TableCommand::DeleteRow:
        return QStringLiteral("if (!row) return false; table.deleteRow(row.rowIndex); return true;");
    case TableCommand::DeleteColumn:
        // A row shorter than the cursor's column keeps its cells.
        return QStringLiteral(
            "if (!cell) return false;"
            "var at = cell.cellIndex;"
            "for (var i = 0; i < table.rows.length; ++i)"
            "  if (at < table.rows[i].cells.length) table.rows[i].deleteCell(at);"
            "return true;");
    // Removes the whole table element with its rows.
    case TableCommand::DeleteTable:
        return QStringLiteral("table.remove(); return true;");
    }
    // Reached only for a value outside the enumeration; the body is empty, so only the table check
    // runs and nothing changes.
    return {};
}

// The body sees kFindTable's variables (sel, el, table, row, cell) and the above function, and its
// return value is the answer.
QVariant RunOnTable(QWebEngineView* view, const QString& body) {
    return RunDocumentScript(view, QStringLiteral("(function(){%1 if (!table) return false; %2})()")
                                       .arg(QLatin1String(kFindTable), body));
}

// Kept in the same order as PropertyField's fields; indexes 5 and 6 are the two colours.
const char* kAttributes[] = {"width", "height", "border", "cellPadding", "cellSpacing",
                             "bgColor", "borderColor"};

// i must be 0 to 6.
QString* PropertyField(TableProperties& p, int i) {
    QString* fields[] = {&p.width, &p.height, &p.border, &p.cellPadding, &p.cellSpacing,
                         &p.bgColor, &p.borderColor};
    return fields[i];
}

}  // namespace

bool HasSelectedTable(QWebEngineView* view) {
    return RunOnTable(view, QStringLiteral("return true;")).toBool();
}

// Step 0 selects the first cell. Stepping back from the first cell stays on it, since Math.max(0,
// -1) is 0. If the cursor is not in one of the table's own cells, the selection is left as it is
// and the call still returns true. Stepping past the last cell appends a row with as many cells as
// the last row and selects its first cell. The new selection covers the target cell's contents.
bool MoveToCell(QWebEngineView* view, CellStep step) {
    // Only the table's own cells: a table inside a cell has its own.
    return RunOnTable(view, QStringLiteral(
        "var cells = Array.prototype.filter.call(table.querySelectorAll('td, th'),"
        "                                        function(c) { return above(c, 'TABLE') === table; });"
        "var step = %1, to = cells[0];"
        "if (step != 0) {"
        "  var at = cells.indexOf(el && (el.tagName == 'TD' || el.tagName == 'TH') ? el : above(el, 'TD') || above(el, 'TH'));"
        "  if (at < 0) return true;"
        "  to = cells[Math.max(0, at + step)];"
        "  if (!to) {"
        "    var last = table.rows[table.rows.length - 1], added = table.insertRow(-1);"
        "    for (var i = 0; i < last.cells.length; ++i) added.insertCell(-1).innerHTML = '&nbsp;';"
        "    to = added.cells[0];"
        "  }"
        "}"
        "var range = document.createRange(); range.selectNodeContents(to);"
        "sel.removeAllRanges(); sel.addRange(range);"
        "return true;").arg(step == CellStep::Next ? 1 : step == CellStep::Previous ? -1 : 0)).toBool();
}

// When the cursor's row or cell is missing, the command returns false and leaves the table
// unchanged.
bool RunTableCommand(QWebEngineView* view, TableCommand command) {
    return RunOnTable(view, CommandScript(command)).toBool();
}

// Builds a quoted name list with a trailing comma, which is still a valid script array literal; an
// attribute that is absent reads as "".
std::optional<TableProperties> ReadTableProperties(QWebEngineView* view) {
    QString names;
    for (const char* name : kAttributes) names += QStringLiteral("'%1',").arg(QLatin1String(name));
    const QVariant answer = RunOnTable(view, QStringLiteral(
        "return [%1].map(function(n){ return table.getAttribute(n) || ''; });").arg(names));
    // Any answer other than a list, such as false for no table or an invalid value without a
    // document or in time, gives no properties.
    if (answer.typeId() != QMetaType::QVariantList) return std::nullopt;
    const QVariantList values = answer.toList();
    TableProperties properties;
    // Checking against values.size() keeps a short answer from being read past its end; fields it
    // lacks stay empty.
    for (int i = 0; i < 7 && i < values.size(); ++i) *PropertyField(properties, i) = values[i].toString();
    return properties;
}

bool WriteTableProperties(QWebEngineView* view, const TableProperties& properties) {
    QJsonObject values;
    // Copied because PropertyField takes a non-const reference.
    TableProperties copy = properties;
    for (int i = 0; i < 7; ++i) {
        const bool colour = i >= 5;
        if (colour && PropertyField(copy, i)->isEmpty()) continue;   // a colour not given stays
        values[QLatin1String(kAttributes[i])] = *PropertyField(copy, i);
    }
    // The object goes in as a JSON literal. In the script an empty value removes its attribute, so
    // an empty width or border drops it, while colours skipped above keep theirs.
    const QString json = QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact));
    return RunOnTable(view, QStringLiteral(
        "var v = %1;"
        "for (var n in v) { if (v[n]) table.setAttribute(n, v[n]); else table.removeAttribute(n); }"
        "return true;").arg(json)).toBool();
}
