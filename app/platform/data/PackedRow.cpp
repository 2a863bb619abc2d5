/*
 * Packs a row's values into one block and reads them back. The Builder writes each value as a type
 * byte and its bytes into a scratch block after a table of four-byte start offsets, with one entry
 * per column and one for the end. finish then copies this into a block of exactly the row's size,
 * narrowing the offsets to one, two or four bytes. Readers find a value between two consecutive
 * offsets, and an empty span is NULL. A row's bytes are either its own or inside a RowBlocks,
 * which is marked in the first byte.
 */
#include "platform/data/PackedRow.h"
#include "platform/data/RowBlocks.h"

#include <QDateTime>
#include <QStringEncoder>

#include <algorithm>
#include <cstring>

namespace {

// The byte ahead of each non-NULL value. decode reads any byte not otherwise listed, kText among
// them, as UTF-8, while textAt accepts only kText.
enum Tag : char { kBool = 'b', kInt = 'i', kDouble = 'd', kText = 't', kBytes = 'x',
                  kDate = 'D', kDateTime = 'T', kTime = 'h' };

template <typename T>
T readRaw(const char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// An integer keeps the low bytes that carry it: the sign of the last one kept extends
// over the rest when it is read.
qsizetype integerBytes(qint64 value) {
    // The size grows while the bits from the top kept bit upward are neither all zeros nor all
    // ones. So 127 takes one byte (127 >> 7 is 0), 128 takes two (128 >> 7 is 1, 128 >> 15 is 0),
    // and -128 takes one (-128 >> 7 is -1).
    qsizetype size = 1;
    while (size < 8 && (value >> (8 * size - 1)) != 0 && (value >> (8 * size - 1)) != -1)
        ++size;
    return size;
}

qint64 readInteger(const char* data, qsizetype size) {
    qint64 value = 0;
    std::memcpy(&value, data, size_t(size));
    // Shifting the kept bytes to the top and back down arithmetically spreads the last kept byte's
    // sign: the single byte 0x80 is first read as 128, and 128 << 56 >> 56 gives -128.
    const int unused = int(8 - size) * 8;
    return unused ? (qint64(quint64(value) << unused) >> unused) : value;
}

QVariant decode(const char* at, qsizetype length) {
    // An empty span gives the invalid QVariant of NULL; otherwise the first byte is the tag and
    // the other length - 1 bytes are the value.
    if (length <= 0)
        return {};
    const char* data = at + 1;
    const qsizetype size = length - 1;
    switch (at[0]) {
    case kBool: return bool(data[0]);
    case kInt: return readInteger(data, size);
    case kDouble: return readRaw<double>(data);
    case kBytes: return QByteArray(data, size);
    case kDate: return QDate::fromJulianDay(readRaw<qint64>(data));
    case kDateTime:
        return QDateTime(QDate::fromJulianDay(readRaw<qint64>(data)),
                         QTime::fromMSecsSinceStartOfDay(readRaw<qint32>(data + 8)));
    case kTime: return QTime::fromMSecsSinceStartOfDay(readRaw<qint32>(data));
    default: return QString::fromUtf8(data, size);
    }
}

} // namespace

PackedRow::PackedRow(int columns) {
    // Built through the Builder with a NULL per column, so the block has the same layout as any
    // other row.
    Builder builder;
    builder.start(columns);
    for (int i = 0; i < columns; ++i)
        builder.append(QVariant());
    *this = builder.finish();
}

PackedRow::PackedRow(const PackedRow& other) {
    *this = other;
}

PackedRow& PackedRow::operator=(const PackedRow& other) {
    if (this == &other)
        return *this;
    if (!other.bytes_) {
        bytes_.reset();
        return *this;
    }
    const quint32 size = other.byteSize();
    bytes_.reset(new char[size]);
    std::memcpy(bytes_.get(), other.bytes_.get(), size);
    // The copy's bytes come from the heap, so the in-blocks mark is cleared: the copy's deleter
    // must free them, and the original's blocks have no part in the copy.
    bytes_[0] = char(other.offsetWidth());
    return *this;
}

void PackedRow::FreeUnlessInBlocks::operator()(char* bytes) const {
    if (!(bytes[0] & kInBlocks))
        delete[] bytes;
}

void PackedRow::keepIn(RowBlocks& blocks) {
    if (!bytes_ || (bytes_[0] & kInBlocks))
        return;
    const quint32 size = byteSize();
    char* kept = blocks.allocate(size);
    std::memcpy(kept, bytes_.get(), size);
    kept[0] = char(kept[0] | kInBlocks);
    // reset runs the deleter on the old bytes, which frees them, since only bytes without the mark
    // reach this point.
    bytes_.reset(kept);
}

quint32 PackedRow::byteSize() const {
    // Offsets count from the block's start, and the entry after the last column is where the last
    // value ends, which is the whole block's size.
    return offset(size());
}

QVariant PackedRow::at(int column) const {
    if (column < 0 || column >= size())
        return {};
    const quint32 begin = offset(column);
    return decode(bytes_.get() + begin, qsizetype(offset(column + 1)) - begin);
}

bool PackedRow::textAt(int column, std::string_view& utf8) const {
    if (column < 0 || column >= size())
        return false;
    const quint32 begin = offset(column);
    const quint32 end = offset(column + 1);
    if (begin == end || bytes_[begin] != kText)
        return false;
    utf8 = std::string_view(bytes_.get() + begin + 1, end - begin - 1);
    return true;
}

bool PackedRow::dateTimeAt(int column, QDate& date, QTime& time) const {
    if (column < 0 || column >= size())
        return false;
    const quint32 begin = offset(column);
    if (offset(column + 1) == begin || bytes_[begin] != kDateTime)
        return false;
    const char* data = bytes_.get() + begin + 1;
    date = QDate::fromJulianDay(readRaw<qint64>(data));
    time = QTime::fromMSecsSinceStartOfDay(readRaw<qint32>(data + 8));
    return true;
}

bool PackedRow::storedAt(int column, std::string_view& bytes) const {
    if (isNull(column))
        return false;
    const quint32 begin = offset(column);
    // The span starts at the tag byte, so an integer 1 and a bool true, or a text and bytes of the
    // same content, give different keys.
    bytes = std::string_view(bytes_.get() + begin, offset(column + 1) - begin);
    return true;
}

bool PackedRow::integerAt(int column, qint64& value) const {
    if (column < 0 || column >= size())
        return false;
    const quint32 begin = offset(column);
    const quint32 end = offset(column + 1);
    if (begin == end || bytes_[begin] != kInt)
        return false;
    value = readInteger(bytes_.get() + begin + 1, qsizetype(end - begin - 1));
    return true;
}

QVector<QVariant> PackedRow::values() const {
    QVector<QVariant> all(size());
    for (int i = 0; i < size(); ++i)
        all[i] = at(i);
    return all;
}

void PackedRow::set(int column, const QVariant& value) {
    // Every value is decoded and the whole row packed again, since a new value's size shifts every
    // later offset and may change the offsets' width. An out-of-range column leaves the row as it
    // was.
    QVector<QVariant> all = values();
    if (column < 0 || column >= all.size())
        return;
    all[column] = value;
    Builder builder;
    builder.start(int(all.size()));
    for (const QVariant& v : all)
        builder.append(v);
    *this = builder.finish();
}

void PackedRow::Builder::start(int columns) {
    columns_ = columns;
    next_ = 0;
    used_ = 0;
    // The first (columns + 1) * 4 bytes hold the offset table, one slot per column and one for the
    // end, so used_ starts after it and the values follow.
    extend(qsizetype(columns + 1) * 4);
}

char* PackedRow::Builder::extend(qsizetype size) {
    // Growth takes at least double the old capacity, so a row copies its scratch only a few times.
    // A pointer returned earlier is no longer valid once the scratch grows.
    if (used_ + size > capacity_) {
        const qsizetype capacity = std::max(used_ + size, capacity_ * 2);
        std::unique_ptr<char[]> grown(new char[size_t(capacity)]);
        if (used_ > 0)
            std::memcpy(grown.get(), scratch_.get(), size_t(used_));
        scratch_ = std::move(grown);
        capacity_ = capacity;
    }
    char* at = scratch_.get() + used_;
    used_ += size;
    return at;
}

void PackedRow::Builder::startColumn() {
    const quint32 begin = quint32(used_);
    // The column's start is counted from the scratch block's start, including its table, and is
    // written into slot next_; finish later rebases it.
    std::memcpy(scratch_.get() + qsizetype(next_) * 4, &begin, 4);
    ++next_;
}

void PackedRow::Builder::append(const QVariant& value) {
    startColumn();
    if (!value.isValid() || value.isNull())
        return;                                       // an empty span is NULL
    switch (value.metaType().id()) {
    case QMetaType::Bool: {
        const char on = value.toBool() ? 1 : 0;
        writeTagged(kBool, &on, 1);
        return;
    }
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar: {
        const qint64 number = value.toLongLong();
        writeTagged(kInt, reinterpret_cast<const char*>(&number), integerBytes(number));   // little-endian
        return;
    }
    case QMetaType::Double: case QMetaType::Float: {
        const double number = value.toDouble();
        writeTagged(kDouble, reinterpret_cast<const char*>(&number), sizeof number);
        return;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        writeTagged(kBytes, bytes.constData(), bytes.size());
        return;
    }
    case QMetaType::QDate: {
        const qint64 day = value.toDate().toJulianDay();
        writeTagged(kDate, reinterpret_cast<const char*>(&day), sizeof day);
        return;
    }
    case QMetaType::QDateTime: {
        const QDateTime when = value.toDateTime();
        writeDateTime(when.date(), when.time());
        return;
    }
    case QMetaType::QTime: {
        const qint32 msecs = value.toTime().msecsSinceStartOfDay();
        writeTagged(kTime, reinterpret_cast<const char*>(&msecs), sizeof msecs);
        return;
    }
    default: {
        // Straight into the row: no temporary UTF-8 copy per text.
        static thread_local QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
        const QString text = value.toString();
        // requiredSpace is an upper bound on the encoded bytes. used_ is then set to where the
        // encoder actually stopped, so the unused rest of the reservation is given back.
        char* out = extend(1 + utf8.requiredSpace(text.size()));
        *out = kText;
        used_ = utf8.appendToBuffer(out + 1, text) - scratch_.get();
        return;
    }
    }
}

void PackedRow::Builder::appendNull() {
    startColumn();
}

void PackedRow::Builder::appendInt(qint64 value) {
    // The same encoding that append gives an integer QVariant, so rows built either way give equal
    // bytes in storedAt.
    appendTagged(kInt, reinterpret_cast<const char*>(&value), integerBytes(value));   // little-endian
}

void PackedRow::Builder::appendDouble(double value) {
    appendTagged(kDouble, reinterpret_cast<const char*>(&value), sizeof value);
}

void PackedRow::Builder::appendTagged(char tag, const char* data, qsizetype size) {
    startColumn();
    writeTagged(tag, data, size);
}

// A type byte and the value's bytes, written in place: the scratch block keeps its
// capacity from row to row, so this is a copy and nothing else.
void PackedRow::Builder::writeTagged(char tag, const char* data, qsizetype size) {
    char* out = extend(1 + size);
    *out = tag;
    if (size > 0)
        std::memcpy(out + 1, data, size_t(size));
}

void PackedRow::Builder::appendText(const char* utf8, qsizetype size) { appendTagged(kText, utf8, size); }

void PackedRow::Builder::appendBytes(const char* data, qsizetype size) { appendTagged(kBytes, data, size); }

void PackedRow::Builder::appendDateTime(const QDate& date, const QTime& time) {
    startColumn();
    writeDateTime(date, time);
}

void PackedRow::Builder::writeDateTime(const QDate& date, const QTime& time) {
    const qint64 day = date.toJulianDay();
    const qint32 msecs = time.msecsSinceStartOfDay();
    char bytes[sizeof day + sizeof msecs];
    std::memcpy(bytes, &day, sizeof day);
    std::memcpy(bytes + sizeof day, &msecs, sizeof msecs);
    writeTagged(kDateTime, bytes, sizeof bytes);
}

// The scratch block holds four-byte offsets counted from its start; the row takes the
// narrowest width its size allows.
PackedRow PackedRow::Builder::finish(RowBlocks* blocks) {
    // Columns never appended become NULL, so the row always has as many values as start was given.
    while (next_ < columns_)
        appendNull();
    const qsizetype entries = qsizetype(columns_) + 1;
    const qsizetype values = used_ - entries * 4;
    int width = 4;
    // The last offset equals the block's whole size, so the width is the narrowest whose range
    // holds it. Three columns with 40 bytes of values need 1 + 4 + 40 = 45 bytes and take one-byte
    // offsets.
    if (1 + entries + values <= 0xff)
        width = 1;
    else if (1 + entries * 2 + values <= 0xffff)
        width = 2;
    const qsizetype tableEnd = 1 + entries * width;
    PackedRow row;
    const size_t size = size_t(tableEnd + values);
    row.bytes_.reset(blocks ? blocks->allocate(size) : new char[size]);
    char* out = row.bytes_.get();
    out[0] = blocks ? char(width | kInBlocks) : char(width);
    for (qsizetype i = 0; i < entries; ++i) {
        const quint32 at = i < columns_ ? readRaw<quint32>(scratch_.get() + i * 4) : quint32(used_);
        // Scratch offsets include the four-byte table; rebasing them on the row's table end makes
        // them count from the block's start. In the example above, the first value at scratch
        // offset 16 moves to 5, and the end, 56, moves to 45.
        const quint32 moved = at - quint32(entries * 4) + quint32(tableEnd);
        if (width == 1) {
            out[1 + i] = char(quint8(moved));
        } else if (width == 2) {
            const quint16 narrow = quint16(moved);
            std::memcpy(out + 1 + i * 2, &narrow, 2);
        } else {
            std::memcpy(out + 1 + i * 4, &moved, 4);
        }
    }
    std::memcpy(out + tableEnd, scratch_.get() + entries * 4, size_t(values));
    // The scratch block and its capacity stay for the next row, but only start resets next_ and
    // reserves the table, so it must come first.
    used_ = 0;
    return row;
}
