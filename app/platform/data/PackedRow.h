#pragma once
// The values of one row packed into a single block: the width of its offsets, a table
// of offsets (one byte each in a row under 256 bytes, two under 64 KiB, else four),
// then each value as a type byte and its bytes (texts as UTF-8, integers in as few
// bytes as they need). A list of many rows thus costs one allocation per row of little
// more than its texts; values are unpacked when they are read.
// Values come back as bool, qint64, double, QString, QByteArray, QDate, QDateTime
// or QTime; NULL is an invalid QVariant.
// A list's rows may keep their bytes in its RowBlocks instead, given back with the blocks;
// a copy, or a row changed, has bytes of its own again.
#include <QByteArray>
#include <QDate>
#include <QTime>
#include <QVariant>
#include <QVector>

#include <cstring>
#include <memory>
#include <string_view>

class RowBlocks;

class PackedRow {
public:
    PackedRow() = default;
    explicit PackedRow(int columns);                  // every value NULL
    PackedRow(const PackedRow& other);
    PackedRow& operator=(const PackedRow& other);
    PackedRow(PackedRow&&) noexcept = default;
    PackedRow& operator=(PackedRow&&) noexcept = default;

    int size() const;
    QVariant at(int column) const;                    // invalid for NULL or out of range
    bool isNull(int column) const;
    // A text's UTF-8 bytes or an integer as stored, without a QVariant: for scans over
    // many rows. False when the value is of another type, NULL or out of range; the
    // bytes stay valid while the row is unchanged.
    bool textAt(int column, std::string_view& utf8) const;
    bool integerAt(int column, qint64& value) const;
    // A date-time's wall-clock fields, without a QDateTime that would ask the time zone.
    bool dateTimeAt(int column, QDate& date, QTime& time) const;
    // A value's packed bytes, its type among them: equal bytes are equal values of one type,
    // what a cache of what values show can be keyed by. False for NULL or out of range.
    bool storedAt(int column, std::string_view& bytes) const;
    void set(int column, const QVariant& value);      // repacks the row
    // Moves the row's bytes into `blocks`, which must outlive it unless it is changed.
    void keepIn(RowBlocks& blocks);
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
        void appendDateTime(const QDate& date, const QTime& time);   // as a QDateTime of these fields
        // Exactly as large as it needs; in `blocks` when given, which the row's reader keeps.
        PackedRow finish(RowBlocks* blocks = nullptr);

    private:
        void startColumn();
        char* extend(qsizetype size);                 // room for size more bytes: where they go
        void appendTagged(char tag, const char* data, qsizetype size);
        void writeTagged(char tag, const char* data, qsizetype size);
        void writeDateTime(const QDate& date, const QTime& time);
        // Four-byte offsets, then the values: kept from row to row, grown when a row needs more.
        std::unique_ptr<char[]> scratch_;
        qsizetype used_ = 0;
        qsizetype capacity_ = 0;
        int columns_ = 0;
        int next_ = 0;
    };

private:
    // The first byte's high bit marks bytes in a RowBlocks, which are never freed alone.
    static constexpr char kInBlocks = char(0x80);
    struct FreeUnlessInBlocks {
        void operator()(char* bytes) const;
    };
    int offsetWidth() const { return bytes_[0] & ~kInBlocks; }
    quint32 offset(int i) const;
    quint32 byteSize() const;
    std::unique_ptr<char[], FreeUnlessInBlocks> bytes_;   // null: no columns
};

// Here, where scans over many rows can fold them into their loops: the offsets are read
// for every cell looked at. Offset i counts from the start of the block, in the width its
// first byte gives.
inline quint32 PackedRow::offset(int i) const {
    const char* table = bytes_.get() + 1;
    switch (offsetWidth()) {
    case 1: return quint8(table[i]);
    case 2: {
        quint16 value;
        std::memcpy(&value, table + qsizetype(i) * 2, sizeof value);
        return value;
    }
    default: {
        quint32 value;
        std::memcpy(&value, table + qsizetype(i) * 4, sizeof value);
        return value;
    }
    }
}

// The table's width is 1, 2 or 4: a shift, not a division.
inline int PackedRow::size() const { return bytes_ ? int((offset(0) - 1) >> (offsetWidth() >> 1)) - 1 : 0; }

inline bool PackedRow::isNull(int column) const {
    return column < 0 || column >= size() || offset(column) == offset(column + 1);
}
