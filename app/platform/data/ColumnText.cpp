/*
 * Counts and cuts text by code point, treating a high surrogate followed by a low one as one
 * character, while an unpaired surrogate counts alone. For example, "a" plus a character outside
 * the Basic Multilingual Plane is 3 UTF-16 units but CharacterCount 2, and cutting it to 1 keeps
 * only "a".
 */
#include "platform/data/ColumnText.h"

#include "platform/data/Field.h"
#include "platform/data/TableSchema.h"

qsizetype CharacterCount(const QString& text) {
    qsizetype count = text.size();
    for (qsizetype i = 0; i + 1 < text.size(); ++i)
        if (text[i].isHighSurrogate() && text[i + 1].isLowSurrogate()) --count, ++i;
    return count;
}

QString CutToCharacters(const QString& text, qsizetype characters) {
    qsizetype units = 0;
    for (qsizetype kept = 0; units < text.size() && kept < characters; ++kept)
        units += units + 1 < text.size() && text[units].isHighSurrogate() && text[units + 1].isLowSurrogate() ? 2 : 1;
    return text.left(units);
}

int ColumnWidth(TableSchemaCache& schema, const QString& table, const QString& column) {
    const ColumnSchema* declared = schema.column(table, column);
    return declared && fieldKindOfDeclaredType(declared->declaredType) == FieldKind::Text
               ? declaredTextSize(declared->declaredType)
               : 0;
}
