/*
 * Turns a driver's error text into a SaveRefusal by trying patterns in a fixed order, then into a
 * translated message. ClassifyRefusal checks key conflicts, length, missing values, foreign keys,
 * full storage and read-only storage in turn, and returns Kind::None when nothing matches.
 * RefusalMessage puts the field's label into the text for its kind, while the storage kinds and
 * None go to FailureMessage with the driver's text. StorageRefusalText joins both for failures
 * that name no field.
 */
#include "platform/data/SaveRefusal.h"

#include "platform/data/DataText.h"
#include "platform/data/FailureReason.h"

#include <QRegularExpression>

namespace {

// "T.C, T.D" (SQLite) as the column names C, D.
QStringList ColumnsOf(const QString& list) {
    QStringList columns;
    for (QString column : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        column = column.trimmed();
        // With no dot, lastIndexOf gives -1 and mid(0) keeps the whole name; "contacts.email,
        // contacts.phone" gives "email" and "phone".
        columns << column.mid(column.lastIndexOf(QLatin1Char('.')) + 1);
    }
    return columns;
}

// The pattern is compiled on each call; an empty string means no match, which the callers test
// with isEmpty.
QString Captured(const QString& text, const char* pattern) {
    const QRegularExpressionMatch match = QRegularExpression(QLatin1String(pattern)).match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace

SaveRefusal ClassifyRefusal(const QString& driverText) {
    using Kind = SaveRefusal::Kind;
    // The list after the colon may hold several table-qualified columns, all kept, without their
    // tables.
    if (const QString columns = Captured(driverText, R"(UNIQUE constraint failed: (\w+\.\w+(?:, \w+\.\w+)*))"); !columns.isEmpty())
        return {Kind::KeyInUse, ColumnsOf(columns)};
    // Nothing is captured from this wording, so the refusal names no column.
    if (driverText.contains(QLatin1String("Duplicate entry"))) return {Kind::KeyInUse, {}};
    if (const QString column = Captured(driverText, R"(Data too long for column '(\w+)')"); !column.isEmpty())
        return {Kind::TooLong, {column}};
    // Only one table-qualified column is captured here.
    if (const QString columns = Captured(driverText, R"(NOT NULL constraint failed: (\w+\.\w+))"); !columns.isEmpty())
        return {Kind::EmptyValue, ColumnsOf(columns)};
    if (const QString column = Captured(driverText, R"(Column '(\w+)' cannot be null)"); !column.isEmpty())
        return {Kind::EmptyValue, {column}};
    if (driverText.contains(QLatin1String("FOREIGN KEY constraint failed")) ||
        driverText.contains(QLatin1String("a foreign key constraint fails")))
        return {Kind::StillReferenced, {}};
    // Static, so the pattern is compiled once; full storage is tested before read-only.
    static const QRegularExpression diskFull(
        QStringLiteral(R"(database or disk is full|Disk full|The table '[^']*' is full|No space left on device|errno: 28\b)"));
    if (diskFull.match(driverText).hasMatch()) return {Kind::DiskFull, {}};
    static const QRegularExpression readOnly(QStringLiteral(
        R"(attempt to write a readonly database|unable to open database file|--read-only option|Table '[^']*' is read only|)"
        R"(in a READ ONLY transaction)"));
    if (readOnly.match(driverText).hasMatch()) return {Kind::ReadOnly, {}};
    return {};
}

QString RefusalMessage(SaveRefusal::Kind kind, const QString& label, const QString& driverText) {
    using Kind = SaveRefusal::Kind;
    QString message;
    switch (kind) {
    case Kind::KeyInUse: message = DataText(QStringLiteral("Ya existe otro registro con el mismo valor en '%1'.")); break;
    case Kind::TooLong: message = DataText(QStringLiteral("El valor de '%1' es demasiado largo.")); break;
    case Kind::StillReferenced:
        message = DataText(QStringLiteral("Otros datos dependen de '%1': el cambio no se puede guardar."));
        break;
    case Kind::EmptyValue: message = DataText(QStringLiteral("El campo '%1' debe tener un valor.")); break;
    case Kind::DiskFull:
    case Kind::ReadOnly:
        // No field of the user's is at fault: the cause is said as every failure of the
        // storage is.
        return FailureMessage(DataText(QStringLiteral("No se han podido guardar los cambios.")), driverText);
    // An unrecognised refusal gets the same generic text as the storage kinds.
    case Kind::None: return FailureMessage(DataText(QStringLiteral("No se han podido guardar los cambios.")), driverText);
    }
    // Only the four field kinds reach here, each with %1 for the label.
    return WithDetails(message.arg(label), driverText);
}

QString StorageRefusalText(const QString& driverText) {
    const SaveRefusal refusal = ClassifyRefusal(driverText);
    // A refusal about a field, or none, comes back as the driver's text unchanged, since there is
    // no label to name.
    return refusal.aboutStorage() ? RefusalMessage(refusal.kind, {}, driverText) : driverText;
}

QString TooLongMessage(const QString& label, int characters) {
    return DataText(QStringLiteral("El valor de '%1' es demasiado largo: admite como máximo %2 caracteres."))
        .arg(label)
        .arg(characters);
}
