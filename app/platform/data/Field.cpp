/*
 * Maps declared column types and driver value types to field kinds, converts any value to a kind's
 * typed form, and reads stored date-time text by fixed positions. A Field holds no value of its
 * own: each getter asks its owning Dataset for the current row's value at the field's index and
 * converts it on the way out, and setValue hands the new value to the same Dataset to check and
 * store.
 */
#include "platform/data/Field.h"

#include "platform/data/Dataset.h"

#include <QRegularExpression>

// The order of tests matters, as later ones match text that earlier ones have claimed. "INTEGER
// PRIMARY KEY AUTOINCREMENT" contains INT but is caught first as AutoInc. BIGINT is tested before
// the general INT test, and DATETIME before DATE.
FieldKind fieldKindOfDeclaredType(const QString& declaredType) {
    const QString type = declaredType.trimmed().toUpper();
    if (type.isEmpty())
        return FieldKind::Text;
    if (type.contains(u"AUTOINCREMENT"_qs) || type.contains(u"AUTO_INCREMENT"_qs) ||
        type.startsWith(u"COUNTER"_qs) || type.startsWith(u"SERIAL"_qs))
        return FieldKind::AutoInc;
    // The exact width "TINYINT(1)" is Bool, while "TINYINT(4)" misses here and reaches the INT
    // test below as Int.
    if (type.startsWith(u"TINYINT(1)"_qs) || type.startsWith(u"BIT"_qs) ||
        type.startsWith(u"BOOL"_qs) || type.startsWith(u"YESNO"_qs) || type.startsWith(u"LOGICAL"_qs))
        return FieldKind::Bool;
    if (type.startsWith(u"BIGINT"_qs) || type.startsWith(u"INT64"_qs) || type.startsWith(u"LARGEINT"_qs))
        return FieldKind::LargeInt;
    if (type.contains(u"INT"_qs))
        return FieldKind::Int;
    // Any type starting with TIME gives DateTime, a bare TIME included.
    if (type.startsWith(u"DATETIME"_qs) || type.startsWith(u"TIMESTAMP"_qs) || type.startsWith(u"TIME"_qs))
        return FieldKind::DateTime;
    if (type.startsWith(u"DATE"_qs))
        return FieldKind::Date;
    if (type.startsWith(u"DECIMAL"_qs) || type.startsWith(u"NUMERIC"_qs)) {
        // DECIMAL(18) and DECIMAL(18,0) hold whole numbers.
        static const QRegularExpression scale(u"^\\w+\\s*\\(\\s*\\d+\\s*(,\\s*(\\d+)\\s*)?\\)"_qs);
        const auto m = scale.match(type);
        if (m.hasMatch() && (m.captured(2).isEmpty() || m.captured(2).toInt() == 0))
            return FieldKind::LargeInt;
        return FieldKind::Float;
    }
    // The partial words match FLOAT and DOUBLE, and also "DOUBLE PRECISION".
    if (type.contains(u"REAL"_qs) || type.contains(u"FLOA"_qs) || type.contains(u"DOUB"_qs) ||
        type.startsWith(u"MONEY"_qs) || type.startsWith(u"CURRENCY"_qs))
        return FieldKind::Float;
    if (type.contains(u"BLOB"_qs) || type.contains(u"BINARY"_qs) || type.startsWith(u"IMAGE"_qs) ||
        type.startsWith(u"LONGBINARY"_qs) || type.startsWith(u"OLEOBJECT"_qs) || type.startsWith(u"BYTEA"_qs))
        return FieldKind::Blob;
    // "LONGTEXT" and "TINYTEXT" contain TEXT and become Memo, while VARCHAR and CHAR fall through
    // to Text.
    if (type.contains(u"TEXT"_qs) || type.startsWith(u"MEMO"_qs) || type.contains(u"CLOB"_qs) ||
        type.startsWith(u"LONGCHAR"_qs))
        return FieldKind::Memo;
    return FieldKind::Text;
}

// QTime is read as DateTime, and QString or any unlisted type as Text.
FieldKind fieldKindOfMetaType(int metaTypeId) {
    switch (metaTypeId) {
    case QMetaType::Bool: return FieldKind::Bool;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short: case QMetaType::UShort:
        return FieldKind::Int;
    case QMetaType::LongLong: case QMetaType::ULongLong: return FieldKind::LargeInt;
    case QMetaType::Double: case QMetaType::Float: return FieldKind::Float;
    case QMetaType::QByteArray: return FieldKind::Blob;
    case QMetaType::QDate: return FieldKind::Date;
    case QMetaType::QDateTime: case QMetaType::QTime: return FieldKind::DateTime;
    default: return FieldKind::Text;
    }
}

int declaredTextSize(const QString& declaredType) {
    // Unanchored and case-insensitive, so "nvarchar ( 20 )" gives 20. At most nine digits are
    // read, so toInt always fits an int. "VARCHAR(MAX)" has no digits and gives 0.
    static const QRegularExpression width(u"CHAR\\s*\\(\\s*(\\d{1,9})\\s*\\)"_qs,
                                          QRegularExpression::CaseInsensitiveOption);
    const auto m = width.match(declaredType);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

namespace {

// Reads exactly `count` ASCII digits. `ok` is only ever cleared, never set, so a caller can chain
// several calls and test it once at the end.
int digits(const QChar* p, int count, bool& ok) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = p[i].unicode();
        if (c < u'0' || c > u'9') {
            ok = false;
            return 0;
        }
        value = value * 10 + (c - u'0');
    }
    return value;
}

// A QDate becomes midnight of that day. Any other value goes through its string form and
// parseDateTimeText.
bool toDateTime(const QVariant& in, QDateTime& out) {
    if (in.metaType().id() == QMetaType::QDateTime) {
        out = in.toDateTime();
        return out.isValid();
    }
    if (in.metaType().id() == QMetaType::QDate) {
        out = QDateTime(in.toDate(), QTime(0, 0));
        return out.isValid();
    }
    QDate date;
    QTime time;
    if (!parseDateTimeText(in.toString(), date, time))
        return false;
    out = QDateTime(date, time);
    return true;
}

// A whole number from an integer, or from a number text or double without fraction.
bool toWholeNumber(const QVariant& in, qint64& out) {
    // toLongLong comes first so integers and integer texts keep full 64-bit precision; the double
    // path is only a fallback.
    bool ok = false;
    out = in.toLongLong(&ok);
    if (ok)
        return true;
    const double d = in.toDouble(&ok);
    // The ±9.2e18 bound keeps the cast inside qint64, and NaN fails the comparison. The round-trip
    // test rejects fractions: text "3.0" gives 3, but "3.5" fails.
    if (!ok || !(d >= -9.2e18 && d <= 9.2e18) || d != double(qint64(d)))
        return false;
    out = qint64(d);
    return true;
}

} // namespace

// "yyyy-MM-dd", "yyyy-MM-dd HH:mm[:ss[.zzz]]" or with "T"; parsed by hand because a
// list of many rows converts many of them.
bool parseDateTimeText(const QString& text, QDate& date, QTime& time) {
    const QString t = text.trimmed();
    const QChar* p = t.constData();
    const int n = int(t.size());
    // Checked before any index is read, so a short text never reads past its end.
    if (n < 10 || p[4] != u'-' || p[7] != u'-')
        return false;
    bool ok = true;
    date = QDate(digits(p, 4, ok), digits(p + 5, 2, ok), digits(p + 8, 2, ok));
    if (!ok || !date.isValid())
        return false;
    time = QTime(0, 0);
    // Exactly ten characters is a date alone, at midnight.
    if (n == 10)
        return true;
    // Lengths 11 to 15 are rejected. The separator at index 10 may be a space or "T".
    if (n < 16 || (p[10] != u' ' && p[10] != u'T') || p[13] != u':')
        return false;
    int seconds = 0, millis = 0;
    if (n >= 19) {
        if (p[16] != u':')
            return false;
        seconds = digits(p + 17, 2, ok);
        // Milliseconds are read only when a dot sits at index 19 and three digits follow it.
        if (n >= 23 && p[19] == u'.')
            millis = digits(p + 20, 3, ok);
    }
    // Hours and minutes are read here, and the single `ok` covers every digits call. A well-formed
    // but out-of-range hour such as 25 fails on isValid.
    time = QTime(digits(p + 11, 2, ok), digits(p + 14, 2, ok), seconds, millis);
    return ok && time.isValid();
}

bool convertToKind(FieldKind kind, const QVariant& in, QVariant& out) {
    // NULL converts to NULL for every kind and always succeeds.
    if (!in.isValid() || in.isNull()) {
        out = QVariant();
        return true;
    }
    bool ok = true;
    switch (kind) {
    case FieldKind::Text:
    case FieldKind::Memo:
        // Byte arrays are read as UTF-8, the mirror of the Blob case below.
        if (in.metaType().id() == QMetaType::QByteArray)
            out = QString::fromUtf8(in.toByteArray());
        else
            out = in.toString();
        return true;
    case FieldKind::Blob:
        out = in.metaType().id() == QMetaType::QString ? in.toString().toUtf8() : in.toByteArray();
        return true;
    case FieldKind::Bool:
        if (in.metaType().id() == QMetaType::Bool) {
            out = in.toBool();
            return true;
        }
        // "true" or "false" in any case are accepted. Other text is read as a number: "0" is
        // false, "2" is true, and "yes" fails.
        if (in.metaType().id() == QMetaType::QString) {
            const QString s = in.toString().trimmed();
            if (s.compare(u"true"_qs, Qt::CaseInsensitive) == 0) { out = true; return true; }
            if (s.compare(u"false"_qs, Qt::CaseInsensitive) == 0) { out = false; return true; }
        }
        out = in.toDouble(&ok) != 0.0;
        return ok;
    case FieldKind::Int: {
        qint64 v = 0;
        // Values outside int are rejected, not narrowed: 3000000000 fails for Int but passes for
        // LargeInt.
        if (!toWholeNumber(in, v) || v < INT_MIN || v > INT_MAX)
            return false;
        out = int(v);
        return true;
    }
    case FieldKind::LargeInt:
    case FieldKind::AutoInc: {
        qint64 v = 0;
        if (!toWholeNumber(in, v))
            return false;
        out = v;
        return true;
    }
    case FieldKind::Float:
        // Any number is accepted here, with no range check.
        out = in.toDouble(&ok);
        return ok;
    case FieldKind::Date: {
        QDateTime dt;
        if (!toDateTime(in, dt))
            return false;
        // A date-time converted to Date drops its time.
        out = dt.date();
        return true;
    }
    case FieldKind::DateTime: {
        QDateTime dt;
        if (!toDateTime(in, dt))
            return false;
        out = dt;
        return true;
    }
    }
    return false;
}

// Read from the dataset on every call, so a row move shows at once.
QVariant Field::value() const {
    return owner_->currentValue(index_);
}

// The formats do not depend on locale, and the date-time one is exactly what parseDateTimeText
// reads back.
QString Field::asString() const {
    const QVariant v = value();
    switch (kind_) {
    case FieldKind::Date:
        return v.isValid() ? v.toDate().toString(u"yyyy-MM-dd"_qs) : QString();
    case FieldKind::DateTime:
        return v.isValid() ? v.toDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_qs) : QString();
    case FieldKind::Bool:
        return v.isValid() ? (v.toBool() ? u"1"_qs : u"0"_qs) : QString();
    case FieldKind::Blob:
        return QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

int Field::asInteger() const {
    return int(asLargeInt());
}

qint64 Field::asLargeInt() const {
    const QVariant v = value();
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    // When the value is not integral it goes through double, truncated toward zero: "12.7" gives
    // 12. NULL or non-numeric text gives 0.
    return ok ? n : qint64(v.toDouble());
}

double Field::asFloat() const {
    return value().toDouble();
}

bool Field::asBool() const {
    QVariant b;
    // NULL converts to an invalid variant, whose toBool is false. Values that do not convert also
    // give false.
    return convertToKind(FieldKind::Bool, value(), b) && b.toBool();
}

QDate Field::asDate() const {
    QVariant d;
    return convertToKind(FieldKind::Date, value(), d) ? d.toDate() : QDate();
}

QDateTime Field::asDateTime() const {
    QVariant d;
    return convertToKind(FieldKind::DateTime, value(), d) ? d.toDateTime() : QDateTime();
}

QByteArray Field::asBytes() const {
    const QVariant v = value();
    // Strings become UTF-8 bytes, the same rule convertToKind uses for Blob.
    return v.metaType().id() == QMetaType::QString ? v.toString().toUtf8() : v.toByteArray();
}

bool Field::setValue(const QVariant& value) {
    // The Dataset checks the state and converts the value; this call only forwards the field's
    // index.
    return owner_->setCurrentValue(index_, value);
}
