// The table-driven routes of EncodingConvert: every page converted by its stored table.
#include <cstring>

#include "foundation/ArrayAlloc.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "text/AsciiRuns.h"
#include "text/CodePageTables.h"
#include "text/EncodingConvert.h"
#include "text/TailWriter.h"

namespace {

// Arabic-Indic and extended Arabic-Indic digits are written as ASCII digits on the two
// Arabic pages.
bool foldsArabicDigits(int codePage) { return codePage == 1256 || codePage == 28596; }

// Example: U+0663 becomes 0x0663 - 0x0660 + '0', which is '3'; units outside both digit ranges are
// returned unchanged.
uint32_t foldedArabicDigit(uint32_t unit) {
    if (unit >= 0x0660 && unit <= 0x0669) return unit - 0x0660 + '0';
    if (unit >= 0x06F0 && unit <= 0x06F9) return unit - 0x06F0 + '0';
    return unit;
}

// Writes the page's bytes for one UTF-16 unit; false when the table has none. With the
// ASCII flag 7-bit units stand for themselves; U+0000 is byte 0 on every page.
bool encodeUnit(const HashConvert& table, uint32_t unit, TailWriter& w) {
    // The ASCII check comes before the Latin-1 cache and the hash, so 7-bit units never need a
    // stored record on a flagged table.
    if (table.getAsciiFlag() && unit < 0x80) {
        w.put(uint8_t(unit));
        return true;
    }
    // A cached 0 means no single byte is cached, and the hash is consulted instead.
    if (unit >= 0x80 && unit <= 0xFF && table.latin1Byte(unit)) {
        w.put(table.latin1Byte(unit));
        return true;
    }
    uint8_t value[256];
    uint32_t length = 0;
    // The key puts the low byte first, and a longer stored value is cut to two bytes, which
    // matches the room TailWriter reserves per unit.
    table.lookup2(uint8_t(unit), uint8_t(unit >> 8), value, length);
    if (length) {
        length = length < 2 ? length : 2;
        std::memcpy(w.cursor(), value, length);
        w.advance(length);
        return true;
    }
    // U+0000 still writes byte 0 when the table has no record for it.
    if (unit != 0) return false;
    w.put(0);
    return true;
}

// The verbose trace of the two table entries: the page and the input length.
void tracePage(LogBase& log, const char* pageTag, int codePage, uint32_t count) {
    if (!log.verboseLogging) return;
    log.logDataLong(pageTag, codePage);
    log.logDataLong("inDataLen", int(count));
}

}  // namespace

bool EncodingConvert::convertToUnicodeHC(int codePage, const uint8_t* bytes, uint32_t count,
                                         DataBuffer& out, LogBase& log) {
    // Empty input succeeds before any table is loaded or any trace is written.
    if (!bytes || count == 0) return true;
    LogContextExitor context(&log, "convertToUnicodeHC", log.verboseLogging);
    tracePage(log, "fromCodePage", codePage, count);
    // The table must be loaded before tablePageKind is asked, or the page can read as having no
    // table.
    loadToUnicodeTable(codePage, log);
    switch (tablePageKind(codePage)) {
    case TablePageKind::SingleByte:
        return convertToUnicodeByLookup(toUnicodeLookup(codePage), bytes, count, out, log);
    case TablePageKind::MultiByte:
        return convertToUnicodeByHash(toUnicodeHash(codePage), bytes, count, out, log);
    default:
        return false;
    }
}

bool EncodingConvert::convertFromUnicodeHC(int codePage, const uint8_t* bytes, uint32_t count,
                                           DataBuffer& out, LogBase& log) {
    if (!bytes || count == 0) return true;
    LogContextExitor context(&log, "convertFromUnicodeHC", log.verboseLogging);
    tracePage(log, "toCodePage", codePage, count);
    loadFromUnicodeTable(codePage, log);
    if (tablePageKind(codePage) == TablePageKind::None) return false;
    if (!foldsArabicDigits(codePage))
        return convertFromUnicodeByHash(fromUnicodeTable(codePage), bytes, count, out, log);

    // Example: count 5 folds 4 bytes, and the odd last byte is ignored, as
    // convertFromUnicodeByHash does.
    const uint32_t whole = count / 2 * 2;
    if (whole == 0) return false;   // a lone byte is no unit
    char* block = newCharArray(whole);
    if (!block) return false;
    for (uint32_t i = 0; i < whole; i += 2) {
        const uint32_t unit = foldedArabicDigit(uint32_t(bytes[i] | bytes[i + 1] << 8));
        block[i] = char(unit);
        block[i + 1] = char(unit >> 8);
    }
    DataBuffer folded;
    // folded takes over the block, which is not freed here.
    folded.takeData(block, whole);
    return convertFromUnicodeByHash(fromUnicodeTable(codePage), folded.getData(), whole, out, log);
}

bool EncodingConvert::convertToUnicodeByLookup(const UnicodeLookup* table, const uint8_t* bytes,
                                               uint32_t count, DataBuffer& out, LogBase& log) {
    if (!bytes || count == 0) return true;
    if (!table) return false;
    LogContextExitor context(&log, "convertToUnicodeByLookup", log.verboseLogging);
    // Each input byte gives one two-byte unit, so count * 2 bounds the output.
    TailWriter w(out, uint64_t(count) * 2);
    if (!w.ready()) return false;
    bool ok = true;
    for (uint32_t i = 0; i < count; ++i) {
        // Runs of 7-bit bytes, eight at a time, on pages where they read as themselves.
        while (table->asciiSame && i + 8 <= count) {
            if (!eightAsciiBytes(bytes + i)) break;
            for (int k = 0; k < 8; ++k) w.putUnitLe(bytes[i + k]);
            i += 8;
        }
        if (i >= count) break;
        const uint8_t b = bytes[i];
        const uint16_t unit = table->units[b];
        // Byte 0 writes U+0000; any other byte whose entry is 0 is dropped and makes the result
        // false.
        if (b == 0 || unit)
            w.putUnitLe(unit);
        else
            ok = false;
    }
    return ok;
}

bool EncodingConvert::convertToUnicodeByHash(const HashConvert* table, const uint8_t* bytes,
                                             uint32_t count, DataBuffer& out, LogBase&) {
    if (!table) return false;
    if (!bytes || count == 0) return true;
    TailWriter w(out, uint64_t(count) * 2);
    if (!w.ready()) return false;
    const bool ascii = table->getAsciiFlag();
    bool ok = true;
    uint8_t value[256];
    uint32_t length = 0;
    for (uint32_t i = 0; i < count;) {
        // Two bytes first, at every position but the last, also for bytes below 0x80.
        if (i + 1 < count) {
            table->lookup2(bytes[i], bytes[i + 1], value, length);
            if (length) {
                std::memcpy(w.cursor(), value, 2 < length ? 2 : length);
                w.advance(2 < length ? 2 : length);
                i += 2;
                continue;
            }
        }
        const uint8_t b = bytes[i++];
        // Byte 0, and 7-bit bytes on an ASCII-flagged table, read as themselves without a one-byte
        // lookup.
        if (b == 0 || (ascii && b < 0x80)) {
            w.putUnitLe(b);
            continue;
        }
        table->lookup(&b, 1, value, length);
        if (length) {
            std::memcpy(w.cursor(), value, 2 < length ? 2 : length);
            w.advance(2 < length ? 2 : length);
        } else {
            ok = false;
        }
    }
    return ok;
}

bool EncodingConvert::convertFromUnicodeByHash(const HashConvert* table, const uint8_t* bytes,
                                               uint32_t count, DataBuffer& out, LogBase&) {
    if (!table) return false;
    if (!bytes || count == 0) return true;
    // A lone byte is no unit and fails, while a longer odd count just drops its last byte through
    // units = count / 2.
    if (count == 1) return false;
    const uint32_t units = count / 2;
    // Each unit is written as at most two bytes, because encodeUnit limits values to two.
    TailWriter w(out, uint64_t(units) * 2);
    if (!w.ready()) return false;
    const bool ascii = table->getAsciiFlag();
    bool ok = true;
    for (uint32_t i = 0; i < units; ++i) {
        // Runs of 7-bit units, four at a time, need no lookup on an ASCII-flagged table.
        while (ascii && i + 4 <= units) {
            // Four 7-bit units copy their low bytes directly, for example 0x41 0x00 0x42 0x00 ...
            // becomes 0x41 0x42 ....
            if (!fourAsciiUnits(bytes + 2 * i)) break;
            uint8_t* dst = w.cursor();
            for (int k = 0; k < 4; ++k) dst[k] = bytes[2 * (i + k)];
            w.advance(4);
            i += 4;
        }
        if (i >= units) break;
        // The unit is assembled little-endian from its byte pair.
        if (!encodeUnit(*table, uint32_t(bytes[2 * i] | bytes[2 * i + 1] << 8), w)) ok = false;
    }
    return ok;
}

bool EncodingConvert::convertUtf8ToTablePage(int codePage, const uint8_t* bytes, uint32_t count,
                                             DataBuffer& out, LogBase& log) {
    if (!bytes || count == 0) return true;
    loadFromUnicodeTable(codePage, log);
    const HashConvert* table = fromUnicodeTable(codePage);
    if (!table) return false;
    const bool fold = foldsArabicDigits(codePage);
    const bool ascii = table->getAsciiFlag();
    // A UTF-8 byte gives at most one unit, a unit at most two bytes.
    TailWriter w(out, uint64_t(count) * 2);
    if (!w.ready()) return false;
    bool ok = true;
    for (uint32_t i = 0; i < count;) {
        // Eight 7-bit UTF-8 bytes copy straight to the output on an ASCII-flagged table.
        while (ascii && i + 8 <= count) {
            if (!eightAsciiBytes(bytes + i)) break;
            std::memcpy(w.cursor(), bytes + i, 8);
            w.advance(8);
            i += 8;
        }
        if (i >= count) break;
        uint32_t codePoint;
        const int length = decodeUtf8Char(bytes + i, count - i, codePoint);
        if (length < 0) {   // invalid UTF-8 is dropped without failing, as on the way to UTF-16
            ++i;
            continue;
        }
        i += uint32_t(length);
        if (codePoint >= 0x10000) {
            // Each half of the pair is looked up on its own, as from UTF-16.
            const uint32_t high = 0xD800 + ((codePoint - 0x10000) >> 10);
            // Example: U+1F600 gives high = 0xD800 + (0xF600 >> 10) = 0xD83D and low = 0xDC00 +
            // 0x200 = 0xDE00.
            const uint32_t low = 0xDC00 + (codePoint & 0x3FF);
            if (!encodeUnit(*table, high, w)) ok = false;
            if (!encodeUnit(*table, low, w)) ok = false;
            continue;
        }
        // Digit folding applies only to characters in the Basic Multilingual Plane, where the
        // Arabic digits lie.
        if (!encodeUnit(*table, fold ? foldedArabicDigit(codePoint) : codePoint, w)) ok = false;
    }
    return ok;
}

bool EncodingConvert::convertSingleByteToUtf8(int codePage, const uint8_t* bytes, uint32_t count,
                                              DataBuffer& out, LogBase& log) {
    if (!bytes || count == 0) return true;
    loadToUnicodeTable(codePage, log);
    const UnicodeLookup* table = toUnicodeLookup(codePage);
    if (!table) return false;
    // Each table unit needs at most three UTF-8 bytes, since units above 0xFFFF are never
    // produced.
    TailWriter w(out, uint64_t(count) * 3);
    if (!w.ready()) return false;
    bool ok = true;
    for (uint32_t i = 0; i < count; ++i) {
        while (table->asciiSame && i + 8 <= count) {
            // The run must also be free of 0x00, because byte 0 writes nothing and cannot be
            // copied.
            if (!eightAsciiBytes(bytes + i) || !eightNonZeroBytes(bytes + i)) break;
            std::memcpy(w.cursor(), bytes + i, 8);
            w.advance(8);
            i += 8;
        }
        if (i >= count) break;
        const uint8_t b = bytes[i];
        const uint32_t unit = table->units[b];
        if (b == 0) continue;   // U+0000 is not written in UTF-8
        if (unit == 0) {
            ok = false;
        } else if (unit < 0x80) {
            w.put(uint8_t(unit));
        } else if (unit < 0x800) {
            w.put(uint8_t(0xC0 | unit >> 6));
            w.put(uint8_t(0x80 | (unit & 0x3F)));
        } else {
            w.put(uint8_t(0xE0 | unit >> 12));
            w.put(uint8_t(0x80 | ((unit >> 6) & 0x3F)));
            w.put(uint8_t(0x80 | (unit & 0x3F)));
        }
    }
    return ok;
}
