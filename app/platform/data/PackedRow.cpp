#include "platform/data/PackedRow.h"

#include <QDateTime>
#include <QStringEncoder>

#include <cstring>

namespace {

enum Tag : char { kBool = 'b', kInt = 'i', kDouble = 'd', kText = 't', kBytes = 'x',
                  kDate = 'D', kDateTime = 'T', kTime = 'h' };

template <typename T>
void appendRaw(QByteArray& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
T readRaw(const char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void encode(QByteArray& out, const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return;                                       // an empty span is NULL
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        out.append(kBool);
        out.append(char(value.toBool() ? 1 : 0));
        return;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
        out.append(kInt);
        appendRaw<qint64>(out, value.toLongLong());
        return;
    case QMetaType::Double: case QMetaType::Float:
        out.append(kDouble);
        appendRaw<double>(out, value.toDouble());
        return;
    case QMetaType::QByteArray:
        out.append(kBytes);
        out.append(value.toByteArray());
        return;
    case QMetaType::QDate:
        out.append(kDate);
        appendRaw<qint64>(out, value.toDate().toJulianDay());
        return;
    case QMetaType::QDateTime: {
        const QDateTime when = value.toDateTime();
        out.append(kDateTime);
        appendRaw<qint64>(out, when.date().toJulianDay());
        appendRaw<qint32>(out, when.time().msecsSinceStartOfDay());
        return;
    }
    case QMetaType::QTime:
        out.append(kTime);
        appendRaw<qint32>(out, value.toTime().msecsSinceStartOfDay());
        return;
    default: {
        // Straight into the row: no temporary UTF-8 copy per text.
        static thread_local QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
        const QString text = value.toString();
        const qsizetype start = out.size();
        out.resize(start + 1 + utf8.requiredSpace(text.size()));
        out[start] = kText;
        char* end = utf8.appendToBuffer(out.data() + start + 1, text);
        out.resize(end - out.constData());
        return;
    }
    }
}

QVariant decode(const char* at, qsizetype length) {
    if (length <= 0)
        return {};
    const char* data = at + 1;
    const qsizetype size = length - 1;
    switch (at[0]) {
    case kBool: return bool(data[0]);
    case kInt: return readRaw<qint64>(data);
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
    Builder builder;
    builder.start(columns);
    for (int i = 0; i < columns; ++i)
        builder.append(QVariant());
    *this = builder.finish();
}

quint32 PackedRow::offset(int i) const {
    return readRaw<quint32>(bytes_.constData() + qsizetype(i) * 4);
}

int PackedRow::size() const {
    return bytes_.isEmpty() ? 0 : int(offset(0) / 4) - 1;
}

QVariant PackedRow::at(int column) const {
    if (column < 0 || column >= size())
        return {};
    const quint32 begin = offset(column);
    return decode(bytes_.constData() + begin, qsizetype(offset(column + 1)) - begin);
}

bool PackedRow::isNull(int column) const {
    return column < 0 || column >= size() || offset(column) == offset(column + 1);
}

QVector<QVariant> PackedRow::values() const {
    QVector<QVariant> all(size());
    for (int i = 0; i < size(); ++i)
        all[i] = at(i);
    return all;
}

void PackedRow::set(int column, const QVariant& value) {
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
    scratch_.resize(qsizetype(columns + 1) * 4);
}

void PackedRow::Builder::startColumn() {
    const quint32 begin = quint32(scratch_.size());
    std::memcpy(scratch_.data() + qsizetype(next_) * 4, &begin, 4);
    ++next_;
}

void PackedRow::Builder::append(const QVariant& value) {
    startColumn();
    encode(scratch_, value);
}

void PackedRow::Builder::appendNull() {
    startColumn();
}

void PackedRow::Builder::appendInt(qint64 value) {
    appendTagged(kInt, reinterpret_cast<const char*>(&value), sizeof value);
}

void PackedRow::Builder::appendDouble(double value) {
    appendTagged(kDouble, reinterpret_cast<const char*>(&value), sizeof value);
}

// A type byte and the value's bytes, written in place: the scratch block keeps its
// capacity from row to row, so this is a copy and nothing else.
void PackedRow::Builder::appendTagged(char tag, const char* data, qsizetype size) {
    startColumn();
    const qsizetype at = scratch_.size();
    scratch_.resize(at + 1 + size);
    char* out = scratch_.data() + at;
    *out = tag;
    if (size > 0)
        std::memcpy(out + 1, data, size_t(size));
}

void PackedRow::Builder::appendText(const char* utf8, qsizetype size) { appendTagged(kText, utf8, size); }

void PackedRow::Builder::appendBytes(const char* data, qsizetype size) { appendTagged(kBytes, data, size); }

PackedRow PackedRow::Builder::finish() {
    while (next_ < columns_)
        appendNull();
    const quint32 end = quint32(scratch_.size());
    std::memcpy(scratch_.data() + qsizetype(columns_) * 4, &end, 4);
    PackedRow row(QByteArray(scratch_.constData(), scratch_.size()));
    scratch_.resize(0);
    return row;
}
