#pragma once
// One column of a Dataset. Its kind comes from the column's declared type in the
// schema; key, auto-increment and required flags from the table's definition; the
// value is the one in the dataset's current row. Values are held typed: Text and
// Memo as QString, Date as QDate, DateTime as QDateTime, Bool as bool, Int as int,
// LargeInt and AutoInc as qint64, Float as double, Blob as QByteArray; NULL is an
// invalid QVariant.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

class Dataset;

enum class FieldKind { Text, Memo, Date, DateTime, Bool, Int, LargeInt, Float, Blob, AutoInc };

inline bool isWholeNumber(FieldKind kind) {
    return kind == FieldKind::Int || kind == FieldKind::LargeInt || kind == FieldKind::AutoInc;
}

// The kind a declared column type names ("VARCHAR(50)", "DATETIME", "BIT", "TEXT",
// "MEMO", "tinyint(1)", ...); an empty or unknown type gives Text.
FieldKind fieldKindOfDeclaredType(const QString& declaredType);
// The kind of a value the driver typed itself (expression columns).
FieldKind fieldKindOfMetaType(int metaTypeId);
// The width of "VARCHAR(50)" and the like; 0 when none is declared.
int declaredTextSize(const QString& declaredType);
// A value converted to the kind's typed form; false when it does not convert.
// Date-time text is read as "yyyy-MM-dd HH:mm:ss" (also with "T", or a date alone);
// any non-zero number reads as true.
bool convertToKind(FieldKind kind, const QVariant& in, QVariant& out);
// The date and time fields of stored date-time text, as written: no time zone is asked.
bool parseDateTimeText(const QString& text, QDate& date, QTime& time);

class Field {
public:
    const QString& name() const { return name_; }
    FieldKind kind() const { return kind_; }
    int index() const { return index_; }
    int size() const { return size_; }                       // text width, 0 when not declared
    bool isAutoIncrement() const { return kind_ == FieldKind::AutoInc; }

    QString label() const { return label_.isEmpty() ? name_ : label_; }  // the name until set
    void setLabel(const QString& label) { label_ = label; }
    QString origin() const { return origin_; }               // "TABLE.COLUMN"; empty for expressions
    void setOrigin(const QString& origin) { origin_ = origin; }
    bool isKey() const { return key_; }
    void setKey(bool key) { key_ = key; }
    bool isRequired() const { return required_; }
    void setRequired(bool required) { required_ = required; }

    // The current row's value (invalid for NULL, or when the dataset has no row).
    QVariant value() const;
    bool isNull() const { return !value().isValid(); }
    QString asString() const;     // dates as "yyyy-MM-dd" / "yyyy-MM-dd HH:mm:ss", booleans "1"/"0", NULL ""
    int asInteger() const;        // 0 for NULL or text that is no number
    qint64 asLargeInt() const;
    double asFloat() const;
    bool asBool() const;
    QDate asDate() const;
    QDateTime asDateTime() const;
    QByteArray asBytes() const;

    // Sets the current row's value; the dataset must be in Edit or Insert state.
    // False when it is not, or when the value does not convert to the field's kind.
    bool setValue(const QVariant& value);
    bool clear() { return setValue(QVariant()); }

private:
    friend class Dataset;
    Field(Dataset* owner, int index, QString name, FieldKind kind)
        : owner_(owner), index_(index), name_(std::move(name)), kind_(kind) {}
    Dataset* owner_;
    int index_;
    QString name_;
    FieldKind kind_;
    int size_ = 0;
    QString label_;
    QString origin_;
    bool key_ = false;
    bool required_ = false;
};
