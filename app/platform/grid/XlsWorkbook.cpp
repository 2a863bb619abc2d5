/*
 * Builds the workbook stream in three passes: the cell records first, which fills the shared
 * string table, then the global records that hold that table, then the sheet records that carry
 * the cells, packed together into a compound document. Records frames each record as a
 * little-endian type and length before its data, and Data assembles the little-endian fields of
 * one record. The sheet's record in the globals must say where the sheet begins, which is known
 * only once the string table is written, so that offset is patched in afterwards.
 */
#include "platform/grid/XlsWorkbook.h"

#include "platform/grid/CompoundFile.h"

#include <QDateTime>
#include <QHash>
#include <QtEndian>

#include <cstring>

namespace {

constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;
constexpr int kMaxCellText = 32767;
// Most data bytes one record may carry; a longer string table continues in further records.
constexpr int kMaxRecordData = 8224;

// Cell formats: indexes of the cell XF records written after the 15 style records.
constexpr quint16 kXfGeneral = 15;
constexpr quint16 kXfDate = 16;        // built-in format 14, a date
constexpr quint16 kXfDateTime = 17;    // built-in format 22, date and time

class Records {
public:
    // The length is cut to 16 bits, so callers keep each record's data within kMaxRecordData.
    void add(quint16 type, const QByteArray& data) {
        put16(type);
        put16(quint16(data.size()));
        bytes_.append(data);
    }
    int size() const { return int(bytes_.size()); }
    QByteArray& bytes() { return bytes_; }

private:
    void put16(quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        bytes_.append(b, 2);
    }
    QByteArray bytes_;
};

class Data {
public:
    Data& u8(quint8 v) { d_.append(char(v)); return *this; }
    Data& u16(quint16 v) { char b[2]; qToLittleEndian(v, b); d_.append(b, 2); return *this; }
    Data& u32(quint32 v) { char b[4]; qToLittleEndian(v, b); d_.append(b, 4); return *this; }
    Data& f64(double v) { quint64 bits; std::memcpy(&bits, &v, 8); char b[8]; qToLittleEndian(bits, b); d_.append(b, 8); return *this; }
    Data& utf16(const QString& s) { for (QChar c : s) u16(c.unicode()); return *this; }
    operator const QByteArray&() const { return d_; }

private:
    QByteArray d_;
};

QByteArray bof(quint16 kind) {
    return Data().u16(0x0600).u16(kind).u16(0x0DBB).u16(0x07CC).u32(0x000100C1).u32(0x00000106);
}

QByteArray font() {
    return Data().u16(200).u16(0).u16(0x7FFF).u16(400).u16(0).u8(0).u8(0).u8(0).u8(0).u8(5).u8(1).utf16(QStringLiteral("Arial"));
}

QByteArray xf(quint16 format, bool style) {
    return Data().u16(0).u16(format).u16(style ? 0xFFF5 : 0x0001).u8(0x20).u8(0).u8(0).u8(style ? 0 : 0xF8)
        .u32(0).u32(0).u16(0x20C0);
}

// Days since 1899-12-30, the fraction the time of day.
double serialOf(const QDateTime& at) {
    // E.g. noon on the epoch day itself gives 0 + 43200000 / 86400000 = 0.5.
    static const QDate kEpoch(1899, 12, 30);
    return double(kEpoch.daysTo(at.date())) + double(at.time().msecsSinceStartOfDay()) / 86400000.0;
}

// A cell's text cut to what a cell holds, before a character that would not fit whole.
QString cellText(const QString& text) {
    // Longer texts are cut to 32767 UTF-16 units, or to 32766 when the last kept unit would be a
    // high surrogate, so no pair is split.
    if (text.size() <= kMaxCellText) return text;
    return text.left(text[kMaxCellText - 1].isHighSurrogate() ? kMaxCellText - 1 : kMaxCellText);
}

// The shared string table, split into CONTINUE records where a record fills up; a string
// split across records starts its continuation with its flags byte again, between characters.
class StringTable {
public:
    // Every call counts toward the total of uses, but each distinct text is stored once: "a", "b",
    // "a" give indexes 0, 1, 0, a total of 3 and 2 stored.
    quint32 indexOf(const QString& text) {
        ++total_;
        auto found = index_.constFind(text);
        if (found != index_.constEnd()) return *found;
        const quint32 index = quint32(strings_.size());
        index_.insert(text, index);
        strings_.push_back(text);
        return index;
    }
    void write(Records& records) const {
        QByteArray current = Data().u32(total_).u32(quint32(strings_.size()));
        quint16 type = 0x00FC;
        // After the first record, every further one takes the continuation type.
        const auto flush = [&] {
            records.add(type, current);
            current.clear();
            type = 0x003C;
        };
        for (const QString& s : strings_) {
            // Five bytes keep a string's length, its flags byte and its first character together
            // in one record.
            if (current.size() + 5 > kMaxRecordData) flush();
            current.append(Data().u16(quint16(s.size())).u8(0x01));
            for (qsizetype i = 0; i < s.size(); ++i) {
                const int unitsTogether = s[i].isHighSurrogate() && i + 1 < s.size() ? 2 : 1;   // a pair stays whole
                // A character, or a surrogate pair counted as four bytes, that would overflow the
                // record starts a new one, which opens with the flags byte again.
                if (current.size() + 2 * unitsTogether > kMaxRecordData) {
                    flush();
                    current.append(char(0x01));
                }
                current.append(Data().u16(s[i].unicode()));
            }
        }
        // The last record is written even when it holds only the counts, as for a grid with no
        // texts.
        records.add(type, current);
    }

private:
    QHash<QString, quint32> index_;
    std::vector<QString> strings_;
    quint32 total_ = 0;
};

}  // namespace

bool GridToXls(const GridTable& table, QByteArray& out, QString& error) {
    // One row more than the grid for the captions: 65535 grid rows fit, 65536 do not.
    if (table.rows.size() + 1 > size_t(kMaxRows) || table.columns.size() > size_t(kMaxColumns)) {
        error = QStringLiteral("La rejilla tiene más filas o columnas de las que caben en una hoja de Excel 97 (65536 por 256).");
        return false;
    }
    StringTable strings;
    Records cells;
    // Every text cell refers to its string by index, so the table is complete only once all cells
    // are built; that is why the cells come before the globals.
    const auto text = [&](int row, int column, const QString& value) {
        cells.add(0x00FD, Data().u16(quint16(row)).u16(quint16(column)).u16(kXfGeneral)
                              .u32(strings.indexOf(cellText(value))));
    };
    for (size_t c = 0; c < table.columns.size(); ++c) text(0, int(c), table.columns[c].caption);
    for (size_t r = 0; r < table.rows.size(); ++r) {
        const int row = int(r) + 1;
        // A row with fewer cells than columns leaves the rest empty; cells beyond the columns are
        // ignored.
        for (size_t c = 0; c < table.rows[r].size() && c < table.columns.size(); ++c) {
            const QVariant& v = table.rows[r][c].value;
            const int column = int(c);
            // A cell that shows a name or a word in place of its value goes out as that text.
            if (!v.isValid()) {
                // Otherwise a NULL cell writes no record and stays empty.
                if (!table.rows[r][c].text.isEmpty()) text(row, column, table.rows[r][c].text);
                continue;
            }
            switch (table.columns[c].kind) {
            case FieldKind::Int:
            case FieldKind::LargeInt:
            case FieldKind::AutoInc:
            case FieldKind::Float:
                cells.add(0x0203, Data().u16(quint16(row)).u16(quint16(column)).u16(kXfGeneral).f64(v.toDouble()));
                break;
            case FieldKind::Date:
                cells.add(0x0203, Data().u16(quint16(row)).u16(quint16(column)).u16(kXfDate)
                                      .f64(serialOf(QDateTime(v.toDate(), QTime(0, 0)))));
                break;
            case FieldKind::DateTime: {
                const QDateTime at = v.toDateTime();
                cells.add(0x0203, Data().u16(quint16(row)).u16(quint16(column))
                                      .u16(at.time() == QTime(0, 0) ? kXfDate : kXfDateTime).f64(serialOf(at)));
                break;
            }
            case FieldKind::Bool:
                cells.add(0x0205, Data().u16(quint16(row)).u16(quint16(column)).u16(kXfGeneral).u8(v.toBool() ? 1 : 0).u8(0));
                break;
            case FieldKind::Blob:
                break;
            default:
                // Every other kind goes out as the cell's shown text.
                text(row, column, table.rows[r][c].text);
            }
        }
    }

    Records globals;
    globals.add(0x0809, bof(0x0005));
    globals.add(0x0042, Data().u16(1200));                       // code page: UTF-16
    globals.add(0x0022, Data().u16(0));                          // 1900 date system
    for (int i = 0; i < 5; ++i) globals.add(0x0031, font());     // font 4 is never referred to
    // Fifteen style formats, then the three cell formats in the order kXfGeneral, kXfDate and
    // kXfDateTime point to.
    for (int i = 0; i < 15; ++i) globals.add(0x00E0, xf(0, true));
    globals.add(0x00E0, xf(0, false));
    globals.add(0x00E0, xf(14, false));
    globals.add(0x00E0, xf(22, false));
    globals.add(0x0293, Data().u16(0x8000).u8(0).u8(0xFF));     // the built-in Normal style
    const QString sheetName = QStringLiteral("Hoja1");
    // Where the sheet's record starts in the globals, for the patch once their length is known.
    const int boundSheetAt = globals.size();
    globals.add(0x0085, Data().u32(0).u8(0).u8(0).u8(quint8(sheetName.size())).u8(1).utf16(sheetName));
    strings.write(globals);
    globals.add(0x000A, QByteArray());
    // The sheet stream follows the globals, so its offset is their size; +4 skips the record's
    // type and length. E.g. a sheet record at byte 400 in globals of 1200 bytes puts 1200 at bytes
    // 404 to 407.
    qToLittleEndian(quint32(globals.size()), globals.bytes().data() + boundSheetAt + 4);

    Records sheet;
    sheet.add(0x0809, bof(0x0010));
    sheet.add(0x0200, Data().u32(0).u32(quint32(table.rows.size() + 1)).u16(0).u16(quint16(table.columns.size())).u16(0));
    // The cell records are already framed, so they are appended as raw bytes.
    sheet.bytes().append(cells.bytes());
    sheet.add(0x023E, Data().u16(0x06B6).u16(0).u16(0).u16(0x40).u16(0).u16(0).u32(0));   // WINDOW2
    sheet.add(0x000A, QByteArray());

    out = CompoundFileWithStream(QStringLiteral("Workbook"), globals.bytes() + sheet.bytes());
    // An empty result means the stream could not be packed, reported as a workbook too large.
    if (out.isEmpty()) {
        error = QStringLiteral("El libro de Excel es demasiado grande.");
        return false;
    }
    return true;
}
