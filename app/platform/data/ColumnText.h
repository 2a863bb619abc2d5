#pragma once
// Text measured as a column holds it: in characters (code points), neither in bytes nor in
// UTF-16 units, as SQLite's and MariaDB's character columns count them.
#include <QString>

// The longest text a note keeps from another program and an editor opens to edit: far
// beyond any real note (some forty pages), and still laid out at once.
constexpr qsizetype kLongestText = 100000;

qsizetype CharacterCount(const QString& text);
// The first `characters` characters of `text` (all of it when it is shorter); a character
// is never split.
QString CutToCharacters(const QString& text, qsizetype characters);

class TableSchemaCache;
// The characters `table`'s text column `column` holds; 0 when it declares no width.
int ColumnWidth(TableSchemaCache& schema, const QString& table, const QString& column);
