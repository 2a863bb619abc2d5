#pragma once
// The values of one row packed into a single block: a table of offsets, then each
// value as a type byte and its bytes (texts as UTF-8). A list of many rows thus
// costs one allocation per row and about a third of the memory of one QVariant
// per value; values are unpacked when they are read.
// Values come back as bool, qint64, double, QString, QByteArray, QDate, QDateTime
// or QTime; NULL is an invalid QVariant.
#include <QByteArray>
#include <QVariant>
#include <QVector>

class PackedRow {
public:
    PackedRow() = default;
    explicit PackedRow(int columns);                  // every value NULL

    int size() const;
    QVariant at(int column) const;                    // invalid for NULL or out of range
    bool isNull(int column) const;
    void set(int column, const QVariant& value);      // repacks the row
    QVector<QVariant> values() const;

    // Packs rows as they are read, reusing one scratch block between rows.
    class Builder {
    public:
        void start(int columns);
        void append(const QVariant& value);           // the next column's value
        void appendNull();
        void appendInt(qint64 value);
        void appendDouble(double value);
        void appendText(const char* utf8, qsizetype size);
        void appendBytes(const char* data, qsizetype size);
        PackedRow finish();                           // exactly as large as it needs

    private:
        void startColumn();
        void appendTagged(char tag, const char* data, qsizetype size);
        QByteArray scratch_;
        int columns_ = 0;
        int next_ = 0;
    };

private:
    explicit PackedRow(QByteArray bytes) : bytes_(std::move(bytes)) {}
    quint32 offset(int i) const;
    QByteArray bytes_;
};
