#pragma once
// User-defined fields: columns a user adds to a table (CONTACTOS, EVENTOS) in the field
// editor, each described by a row of table CAMPOS. The list windows show them as grid
// columns with the user's labels and their record forms get an editor for each, chosen
// by the column's kind, placed on the form's layout control and bound to the edit buffer.
//
// Names a user types go into data-definition statements, so only a letter followed by
// letters, digits and "_" (at most 64 characters) is a name, and every name is quoted
// in the connection's own way.
#include "platform/data/SqlDialect.h"

#include <QString>

#include <vector>

class Connection;
class DataEditor;
class TDataSource;
class Dataset;
class DbImage;
class LayoutControl;
class TBrimDBFormList;

struct CustomField {
    QString tabla;
    QString campo;
    QString tipo;         // "Texto", "Sí/No", "Fecha", "Número", "Memo", "Imagen" or "Enlace"
    QString etiqueta;
    QString valores;      // "Texto": values one per line, or a SELECT whose first column gives them
    QString componente;   // a variant of the kind: brimMoney, brimMoneyTotal, brimRTF, Mail
};

// The CAMPOS rows of `table` in the order the database returns them (none when the
// database has no CAMPOS table); false with `error`.
bool ReadCustomFields(Connection& connection, const QString& table, std::vector<CustomField>& fields, QString* error = nullptr);

bool IsValidCustomFieldName(const QString& name);
// The column type of a kind in the dialect; empty for an unknown kind.
QString CustomColumnType(SqlDialect dialect, const QString& tipo);
QString AddColumnStatement(SqlDialect dialect, const QString& table, const QString& column, const QString& tipo);
QString DropColumnStatement(SqlDialect dialect, const QString& table, const QString& column);
// Whether the table has the column, compared without regard to case.
bool TableHasColumn(Connection& connection, const QString& table, const QString& column);

// Gives an open dataset the columns added to its table since it was designed.
void AddMissingFields(Dataset& dataset);
// The user-defined columns of the list window's table in its grid, with their labels.
void ApplyCustomFieldsToList(TBrimDBFormList& list);
// The editor of one user-defined column, unbound, named Tabla + Campo, a "Texto" list
// filled; null for a kind with no editor, or with `error` when its SELECT fails.
DataEditor* CreateCustomFieldEditor(const CustomField& field, Connection& connection, QString& error);
// An editor for each user-defined column of `table` on `layout`, bound to `source`;
// a column that has its editor already keeps it, so a column added since shows at once.
// False when a SELECT of the values failed (its error is shown; later rows get none).
bool CreateCustomFieldEditors(TBrimDBFormList& window, const QString& table, TDataSource* source, LayoutControl* layout);
// The picture file chosen for an image editor: its full path goes into the window's record.
void PickImageFile(TBrimDBFormList& window, DbImage& image);
