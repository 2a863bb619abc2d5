/*
 * Decides whether a pending write collides with another user's change, and words the messages for
 * collisions, deleted rows and deleted columns. ChangedByAnotherUser checks each column.
 * ChangedByAnotherUserText and DroppedValueLine show values through OtherUsersValueText, which
 * keeps them to one short line. ColumnsDroppedMeanwhile reads the table's columns again after a
 * failed write to find those that are gone. LockedForWrite supplies the suffix for reading the row
 * before the write.
 */
#include "platform/data/StaleWrite.h"

#include "platform/data/Connection.h"
#include "platform/data/DataText.h"
#include "platform/data/TableSchema.h"
#include "platform/richtext/RtfReader.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

bool ChangedByAnotherUser(const QVariant& asRead, const QVariant& now, const QVariant& written,
                          const std::function<bool(const QVariant&, const QVariant&)>& same) {
    // If a value of 5 was read and 7 is being written, a current 7 is no conflict, while a current
    // 6 is.
    return !same(now, asRead) && !same(now, written);
}

QString ChangedByAnotherUserText(const std::vector<OtherUsersValue>& changed) {
    QStringList lines;
    for (const OtherUsersValue& column : changed)
        lines << column.label + QStringLiteral(": ") + OtherUsersValueText(column.now);
    return DataText(QStringLiteral("Otro usuario ha modificado el registro mientras usted lo editaba. Ahora contiene:")) +
           QStringLiteral("\n\n") + lines.join(u'\n') + QStringLiteral("\n\n") +
           DataText(QStringLiteral("Si vuelve a guardar, lo que usted ha escrito sustituirá estos valores."));
}

QString DeletedByAnotherUserText() {
    return DataText(QStringLiteral("Otro usuario ha eliminado el registro mientras usted lo editaba."));
}

QString OtherUsersValueText(const QVariant& value) {
    constexpr int kLongest = 80;
    QString text;
    // Dates and times use the current default locale's short format.
    if (value.typeId() == QMetaType::QDateTime)
        text = QLocale().toString(value.toDateTime(), QLocale::ShortFormat);
    else if (value.typeId() == QMetaType::QDate)
        text = QLocale().toString(value.toDate(), QLocale::ShortFormat);
    else
        text = value.toString();
    // Rich text is recognised only by its leading "{\rtf".
    if (text.startsWith(QStringLiteral("{\\rtf"))) text = rtf::RtfReader::plainText(text);
    // simplified turns line breaks and runs of spaces into single spaces, so the value fits on one
    // line.
    text = text.simplified();
    if (text.isEmpty()) return DataText(QStringLiteral("(vacío)"));
    // Text is cut to 79 characters plus an ellipsis, 80 in all.
    if (text.size() > kLongest) text = text.left(kLongest - 1) + QChar(0x2026);
    return QStringLiteral("«") + text + QStringLiteral("»");
}

QStringList ColumnsDroppedMeanwhile(Connection& connection, const QString& table, const QStringList& columns) {
    TableSchemaCache now(connection);
    // If the table's columns cannot be read, the result is empty and the original failure stands.
    if (!now.columns(table)) return {};
    QStringList gone;
    for (const QString& column : columns)
        if (!column.isEmpty() && !now.column(table, column)) gone << column;
    // Once MySQL has lost a column, the connection's kept schema for the table is dropped so that
    // it is read again.
    if (!gone.isEmpty() && connection.dialect() == SqlDialect::MySql) connection.serverSchemas().forget(table);
    return gone;
}

QString DroppedValueLine(const QString& label, const QVariant& value) {
    return label + QStringLiteral(": ") + OtherUsersValueText(value);
}

QString DroppedValuesText(const QStringList& lines) {
    return DataText(QStringLiteral("Los cambios se han guardado, salvo lo escrito en estos campos, que otro usuario ha "
                                   "eliminado mientras usted editaba:")) +
           QStringLiteral("\n\n") + lines.join(u'\n');
}

QString LockedForWrite(SqlDialect dialect) {
    return dialect == SqlDialect::MySql ? QStringLiteral(" FOR UPDATE") : QString();
}
