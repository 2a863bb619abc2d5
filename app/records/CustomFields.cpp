/*
 * Reads the user-field definitions of table CAMPOS and turns them into column types, ALTER TABLE
 * statements, grid columns and record-form editors. ReadCustomFields is what both the list window
 * (ApplyCustomFieldsToList) and the record form (CreateCustomFieldEditors) draw from. The kind in
 * `tipo` chooses both the column type (CustomColumnType) and the editor (editorItem), so a kind
 * needs both to be stored and shown. An editor is named Tabla + Campo and its layout item "Layout"
 * plus that name, which lets a later call find and keep what an earlier one made. An image editor
 * is not bound: its double click runs PickImageFile, which writes the path into the master record.
 */
#include "records/CustomFields.h"

#include "shell/FileDialogs.h"
#include "shell/MessageDlg.h"
#include "shell/UnitDataModuleMain.h"
#include "records/UnitTBrimDBFormList.h"
#include "platform/data/Connection.h"
#include "platform/data/TDataSource.h"
#include "platform/data/Dataset.h"
#include "platform/data/FailureReason.h"
#include "platform/data/TableSchema.h"
#include "platform/editors/DataEditors.h"
#include "platform/editors/EditRepository.h"
#include "platform/grid/GridCardView.h"
#include "platform/grid/GridView.h"
#include "platform/shell/LayoutControl.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// QChar::isDigit would also take the digits of other scripts; names keep to 0–9.
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The repository item of a CAMPOS row; empty for a kind that gets no editor.
QString editorItem(const CustomField& field) {
    // With an empty `valores`, "Texto" is a plain text editor; with any text, for example
    // "Rojo\nVerde", it is a combo box.
    if (field.tipo == QStringLiteral("Texto")) return field.valores.isEmpty() ? QStringLiteral("brimText") : QStringLiteral("brimComboBox");
    if (field.tipo == QStringLiteral("Sí/No")) return QStringLiteral("brimCheckBox");
    if (field.tipo == QStringLiteral("Fecha")) return QStringLiteral("brimDate");
    // Only brimMoney and brimMoneyTotal pass through as they are; any other `componente`, an empty
    // one included, gives brimFloat.
    if (field.tipo == QStringLiteral("Número"))
        return field.componente == QStringLiteral("brimMoney") || field.componente == QStringLiteral("brimMoneyTotal")
                   ? field.componente
                   : QStringLiteral("brimFloat");
    if (field.tipo == QStringLiteral("Memo"))
        return field.componente == QStringLiteral("brimRTF") ? QStringLiteral("brimRTF") : QStringLiteral("brimMemo");
    if (field.tipo == QStringLiteral("Imagen")) return QStringLiteral("brimImage");
    if (field.tipo == QStringLiteral("Enlace"))
        return field.componente == QStringLiteral("Mail") ? QStringLiteral("brimMail") : QStringLiteral("brimLink");
    // Callers take the empty item as "no editor" and skip the row; it is not an error.
    return {};
}

// The values a combo box offers: the first column of a SELECT, or the lines of the text.
bool comboItems(const CustomField& field, Connection& connection, QStringList& items, QString& error) {
    // A query is recognised only when "SELECT " and " FROM " both appear, in capitals, so a
    // lower-case statement is split into lines. For example, "Sí\r\nNo\r\n" splits into "Sí", "No"
    // and "", and the trailing empty line is dropped.
    if (!(field.valores.contains(QStringLiteral("SELECT ")) && field.valores.contains(QStringLiteral(" FROM ")))) {
        items = field.valores.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
        while (!items.isEmpty() && items.last().isEmpty()) items.removeLast();
        return true;
    }
    Dataset local(&connection);
    // The data module's shared query is used when there is one, so it is reconnected and closed
    // first in case it still holds another statement.
    Dataset& query = DataModuleMain && DataModuleMain->Query ? *DataModuleMain->Query : local;
    query.setConnection(&connection);
    query.close();
    query.setSql(field.valores);
    if (!query.open()) {
        error = FailureMessage(translate(QStringLiteral("No se puede leer la lista de valores del campo '%1'."))
                                   .arg(field.etiqueta.isEmpty() ? field.campo : field.etiqueta),
                               query.lastError());
        return false;
    }
    // A statement that yields no columns gives no items, rather than reading field 0 of nothing.
    for (bool more = query.first(); more && query.fieldCount() > 0; more = query.next())
        items << query.field(0)->asString();
    query.close();
    return true;
}

}  // namespace

bool ReadCustomFields(Connection& connection, const QString& table, std::vector<CustomField>& fields, QString* error) {
    // Cleared first, so a failure and a database without CAMPOS both leave no definitions.
    fields.clear();
    QStringList tables;
    if (!connection.tables(tables)) {
        if (error) *error = connection.lastError();
        return false;
    }
    if (!tables.contains(QStringLiteral("CAMPOS"), Qt::CaseInsensitive)) return true;   // a database from before user fields
    Dataset campos(&connection);
    // The table name is bound: it never becomes part of the statement's text.
    campos.setSql(QStringLiteral("SELECT * FROM CAMPOS WHERE Tabla = :TABLA"));
    // The row is matched on the table name as the caller spells it.
    campos.setParameter(QStringLiteral("TABLA"), table);
    if (!campos.open()) {
        if (error) *error = campos.lastError();
        return false;
    }
    for (bool more = campos.first(); more; more = campos.next())
        fields.push_back({campos.value(QStringLiteral("Tabla")).toString(), campos.value(QStringLiteral("Campo")).toString(),
                          campos.value(QStringLiteral("Tipo")).toString(), campos.value(QStringLiteral("Etiqueta")).toString(),
                          campos.value(QStringLiteral("Valores")).toString(),
                          campos.value(QStringLiteral("Componente")).toString()});
    return true;
}

bool IsValidCustomFieldName(const QString& name) {
    // For example, "Precio_2" and "Año" pass, since isLetter takes accented letters, while
    // "2Precio", "_x" and "a-b" fail.
    if (name.isEmpty() || name.size() > 64 || !name[0].isLetter()) return false;
    for (const QChar c : name)
        if (!c.isLetter() && !isAsciiDigit(c) && c != u'_') return false;
    return true;
}

// Memo is TEXT on SQLite, where MEMO would take numeric affinity and store "007" as 7;
// MySQL knows neither MEMO nor BIT as a flag, and keeps FLOAT in single precision.
QString CustomColumnType(SqlDialect dialect, const QString& tipo) {
    // For example, "Número" is DOUBLE on MySQL and FLOAT on every other dialect; "Sí/No" is
    // BOOLEAN there and BIT elsewhere.
    const bool mysql = dialect == SqlDialect::MySql;
    if (tipo == QStringLiteral("Texto") || tipo == QStringLiteral("Imagen") || tipo == QStringLiteral("Enlace"))
        return QStringLiteral("VARCHAR(255)");
    if (tipo == QStringLiteral("Número")) return mysql ? QStringLiteral("DOUBLE") : QStringLiteral("FLOAT");
    if (tipo == QStringLiteral("Fecha")) return QStringLiteral("DATETIME");
    if (tipo == QStringLiteral("Sí/No")) return mysql ? QStringLiteral("BOOLEAN") : QStringLiteral("BIT");
    if (tipo == QStringLiteral("Memo")) {
        switch (dialect) {
        case SqlDialect::MySql: return QStringLiteral("LONGTEXT");
        case SqlDialect::MsSql: return QStringLiteral("NVARCHAR(MAX)");
        case SqlDialect::MsAccess: return QStringLiteral("MEMO");
        default: return QStringLiteral("TEXT");
        }
    }
    // An unknown kind gives no type at all, and AddColumnStatement then ends at the column name.
    return {};
}

QString AddColumnStatement(SqlDialect dialect, const QString& table, const QString& column, const QString& tipo) {
    // SQL Server adds a column without the word COLUMN.
    const QString add = dialect == SqlDialect::MsSql ? QStringLiteral(" ADD ") : QStringLiteral(" ADD COLUMN ");
    // trimmed() drops the trailing space when the type is empty. For example, on SQLite, table
    // CONTACTOS, column Color, kind Texto gives ALTER TABLE, the quoted table, ADD COLUMN, the
    // quoted column, then VARCHAR(255).
    return (QStringLiteral("ALTER TABLE ") + quoteIdentifier(dialect, table) + add + quoteIdentifier(dialect, column) +
            u' ' + CustomColumnType(dialect, tipo)).trimmed();
}

QString DropColumnStatement(SqlDialect dialect, const QString& table, const QString& column) {
    return QStringLiteral("ALTER TABLE ") + quoteIdentifier(dialect, table) + QStringLiteral(" DROP COLUMN ") +
           quoteIdentifier(dialect, column);
}

bool TableHasColumn(Connection& connection, const QString& table, const QString& column) {
    // A cache is built for each call, so nothing is kept between one call and the next.
    TableSchemaCache schema(connection);
    return schema.column(table, column) != nullptr;
}

void AddMissingFields(Dataset& dataset) {
    // Only a dataset of every column ("SELECT *") can take more of them.
    if (!dataset.isOpen() || !dataset.connection() || !dataset.sql().contains(u'*')) return;
    TableSchemaCache schema(*dataset.connection());
    const QVector<ColumnSchema>* columns = schema.columns(dataset.updateTable());
    if (!columns) return;
    bool missing = false;
    // A single column of the table with no field of that name in the dataset is enough to reopen
    // it.
    for (const ColumnSchema& column : *columns) missing = missing || !dataset.findField(column.name);
    // A dataset reads its columns when it opens: opening it again brings the new ones.
    if (missing) {
        dataset.close();
        dataset.open();
    }
}

void ApplyCustomFieldsToList(TBrimDBFormList& list) {
    // Both master datasets are reopened, but labels and grid columns come only from QueryMaster's
    // fields.
    AddMissingFields(*list.QueryMaster);
    AddMissingFields(*list.QMaster);
    Connection* connection = list.QueryMaster->connection();
    std::vector<CustomField> fields;
    // Failures are silent here: no error is asked for, and the list simply shows without the
    // user's labels.
    if (!connection || !connection->isOpen() || !ReadCustomFields(*connection, list.TableName, fields)) return;
    for (const CustomField& custom : fields) {
        Field* field = list.QueryMaster->findField(custom.campo);
        // A definition whose column the dataset lacks is skipped.
        if (!field) continue;
        field->setLabel(custom.etiqueta);
        // A column with no place in the design shows; "layout.ini" then puts it where the user left it.
        list.cxGrid1DBTableView1->SetColumnVisible(field->name(), true);
        if (list.cxGrid1DBCardsView) list.cxGrid1DBCardsView->AddRow(field->name());
    }
}

DataEditor* CreateCustomFieldEditor(const CustomField& custom, Connection& connection, QString& error) {
    const QString item = editorItem(custom);
    // For a kind with no editor the result is null and `error` is left untouched; only a failed
    // SELECT sets it.
    if (item.isEmpty()) return nullptr;
    DataEditor* editor = CreateRepositoryEditor(item);
    // For example, "CONTACTOS" + "Color" gives "CONTACTOSColor", the name CreateCustomFieldEditors
    // looks up before making a second editor.
    editor->setObjectName(custom.tabla + custom.campo);
    if (auto* number = qobject_cast<DbNumberEdit*>(editor)) number->SetCaption(custom.etiqueta);   // its refusals name it so
    if (auto* combo = qobject_cast<DbComboBox*>(editor)) {
        QStringList items;
        if (!comboItems(custom, connection, items, error)) {
            // The half-made editor is deleted, so a null result leaves the caller nothing to own.
            delete editor;
            return nullptr;
        }
        combo->SetItems(items);
    }
    return editor;
}

bool CreateCustomFieldEditors(TBrimDBFormList& window, const QString& table, TDataSource* source, LayoutControl* layout) {
    Connection* connection = window.QueryMaster->connection();
    // Without a layout or an open connection there is nothing to place, and that counts as
    // success.
    if (!layout || !connection || !connection->isOpen()) return true;
    // The form's own texts are translated before the user's labels join them.
    if (auto* form = qobject_cast<TBrimDBForm*>(layout->window())) form->TranslateWindow();
    std::vector<CustomField> fields;
    QString error;
    if (!ReadCustomFields(*connection, table, fields, &error)) {
        ShowMessageDlg(error, MsgKind::Error, MsgButtons::Ok);
        return false;
    }
    Dataset* record = source ? source->dataSet() : nullptr;
    for (const CustomField& custom : fields) {
        // Kinds with no editor are skipped before any label is changed or any lookup made.
        if (editorItem(custom).isEmpty()) continue;
        // A message about the field names it as the form does, also one added since the list opened.
        if (Field* field = record ? record->findField(custom.campo) : nullptr) field->setLabel(custom.etiqueta);
        const QString name = custom.tabla + custom.campo;
        if (layout->window()->findChild<DataEditor*>(name)) continue;   // made for an earlier showing
        DataEditor* editor = CreateCustomFieldEditor(custom, *connection, error);
        if (!editor) {
            ShowMessageDlg(error, MsgKind::Error, MsgButtons::Ok);
            return false;
        }
        // The image editor gets the field name instead of a binding. The QPointer makes a click
        // after the window is gone do nothing.
        if (auto* image = qobject_cast<DbImage*>(editor)) {
            image->SetImageField(custom.campo);
            QPointer<TBrimDBFormList> owner(&window);
            image->SetDoubleClickHandler([owner](DbImage& clicked) {
                if (owner) PickImageFile(*owner, clicked);
            });
        } else {
            editor->Bind(source, custom.campo);
        }
        const bool checkBox = qobject_cast<DbCheckBox*>(editor) != nullptr;
        // A check box carries the label on itself, which is why its layout caption below is left
        // empty.
        if (checkBox) static_cast<DbCheckBox*>(editor)->CheckBox()->setText(custom.etiqueta);

        const QString itemName = QStringLiteral("Layout") + name;
        // An item designed into the form under "Layout" + name, for example
        // "LayoutCONTACTOSColor", takes the editor where it stands. Otherwise the editor gets a
        // group of its own at the layout's root.
        if (LayoutItem* designed = layout->FindItem(itemName)) {
            designed->SetControl(editor);
            continue;
        }
        LayoutGroup* group = layout->AddGroup(layout->Root(), QStringLiteral("LayoutGroup") + name, QString());
        LayoutItem* placed = layout->AddItem(group, itemName, QString(), editor);
        // For example, a label "Color" gives the caption "Color:".
        placed->SetCaption(checkBox ? QString() : custom.etiqueta + u':');
    }
    return true;
}

void PickImageFile(TBrimDBFormList& window, DbImage& image) {
    const QString file = AskOpenFileName(&window, translate(QStringLiteral("Abrir")),
                                         translate(QStringLiteral("Imágenes")) +
                                             QStringLiteral(" (*.bmp *.jpg *.jpeg *.png *.gif *.ico)"));
    // A cancelled dialog returns an empty name and changes nothing.
    if (file.isEmpty()) return;
    const QString path = QFileInfo(file).absoluteFilePath();
    image.LoadPicture(path);
    Dataset* record = window.DataSourceMaster ? window.DataSourceMaster->dataSet() : nullptr;
    // The field is found by the name the image editor was given, in the window's master dataset,
    // which must be open.
    Field* field = record && record->isOpen() ? record->findField(image.ImageField()) : nullptr;
    if (!field) return;
    // A record being browsed is put into edit first; if that fails the picture is shown but not
    // stored. A record already in edit or insert is written directly.
    if (record->state() == Dataset::State::Browse && !record->edit()) return;
    field->setValue(path);
}
