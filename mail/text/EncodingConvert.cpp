/*
 * Converts byte strings between code pages. EncConvert reads a zero page as the other page and
 * decodes ISO-2022 sources through the Japanese and Korean routines. It builds UTF-7, UTF-32,
 * big-endian UTF-16 and ISO-2022 targets from a UTF-16, UTF-8, 932 or 949 result, and sends every
 * other pair to convert_a. convert_a strips byte-order marks and normalises the source to UTF-16LE
 * (1200) or UTF-8 (65001). It then converts directly or pivots through UTF-16LE in slices, and the
 * UTF-8/UTF-16LE transcoders write into space requested through TailWriter.
 */
#include "text/EncodingConvert.h"

#include <algorithm>
#include <cstring>

#include "foundation/ArrayAlloc.h"
#include "foundation/ByteOrder.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"
#include "text/AsciiRuns.h"
#include "text/Charset.h"
#include "text/CodePageTables.h"
#include "text/Japanese.h"
#include "text/Korean.h"
#include "text/TailWriter.h"
#include "text/Utf32.h"
#include "text/Utf7.h"

namespace {

bool isIso2022Jp(int codePage) { return codePage >= 50220 && codePage <= 50222; }

// Mac Arabic: runs of right-to-left bytes are stored in visual order, and the Arabic
// digits and punctuation sit 0x80 above their ASCII counterparts.
struct MacArabicSets {
    bool run[256] = {};
    uint8_t folded[256];
    MacArabicSets() {
        const uint8_t singles[] = {0x81, 0x8C, 0x93, 0x98, 0x9B, 0xC0};
        for (uint8_t b : singles) run[b] = true;
        const uint8_t ranges[][2] = {{0xA0, 0xA4}, {0xA6, 0xAB}, {0xAD, 0xAF}, {0xB0, 0xBA},
                                     {0xBC, 0xBE}, {0xDB, 0xDF}, {0xFB, 0xFD}};
        for (const auto& r : ranges)
            for (int b = r[0]; b <= r[1]; ++b) run[b] = true;
        for (int b = 0; b < 256; ++b) folded[b] = uint8_t(b);
        for (int b = 0xA0; b <= 0xBE; ++b)
            if (b != 0xA5 && b != 0xAC && b != 0xBB) folded[b] = uint8_t(b - 0x80);
        for (int b = 0xDB; b <= 0xDF; ++b) folded[b] = uint8_t(b - 0x80);
        for (int b = 0xFB; b <= 0xFD; ++b) folded[b] = uint8_t(b - 0x80);
        folded[0x81] = 0xA0;
    }
};

// Reverses each maximal run of two or more run bytes in place, then folds every byte, so run is
// tested on the unfolded bytes. Example: B1 B2 41 becomes B2 B1 41, then 32 31 41.
void macArabicPrePass(uint8_t* bytes, uint32_t count) {
    static const MacArabicSets sets;
    for (uint32_t i = 0; i < count;) {
        uint32_t end = i;
        while (end < count && sets.run[bytes[end]]) ++end;
        if (end - i >= 2) {
            for (uint32_t a = i, b = end - 1; a < b; ++a, --b) std::swap(bytes[a], bytes[b]);
        }
        // A byte outside any run leaves end equal to i, so the scan steps one byte.
        i = end > i ? end : i + 1;
    }
    for (uint32_t i = 0; i < count; ++i) bytes[i] = sets.folded[bytes[i]];
}

// A copy of the whole units of bytes with the bytes of each unit reversed; false when
// memory runs out. Units of 2 or 4 bytes.
bool swappedCopy(const uint8_t* bytes, uint32_t count, uint32_t unitSize, DataBuffer& copy) {
    // A trailing partial unit is dropped: 5 bytes in units of 2 copy 4.
    const uint32_t whole = count / unitSize * unitSize;
    // No whole unit: returns true and leaves copy untouched.
    if (whole == 0) return true;
    char* block = newCharArray(whole);
    if (!block) return false;
    for (uint32_t i = 0; i < whole; i += unitSize)
        for (uint32_t k = 0; k < unitSize; ++k) block[i + k] = char(bytes[i + unitSize - 1 - k]);
    copy.takeData(block, whole);
    return true;
}

bool startsWith(const uint8_t* bytes, uint32_t count, const char* mark, uint32_t length) {
    return count >= length && std::memcmp(bytes, mark, length) == 0;
}

bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

constexpr uint32_t kPivotSlice = 16384;

// The end of the pivot slice that starts at start. A UTF-8 slice ends before the lead
// byte of a sequence that could cross it; no sequence crosses four continuation bytes.
uint32_t sliceEnd(bool utf8, const uint8_t* bytes, uint32_t start, uint32_t count) {
    if (count - start <= kPivotSlice) return count;
    uint32_t end = start + kPivotSlice;
    if (!utf8) return end;
    uint32_t lead = end;
    while (lead > end - 4 && isContinuation(bytes[lead])) --lead;
    // Four continuation bytes in a row belong to no valid sequence, so the cut stays at end.
    return isContinuation(bytes[lead]) ? end : lead;
}

}  // namespace

bool EncodingConvert::EncConvert(int fromCodePage, int toCodePage, const uint8_t* bytes,
                                 uint32_t count, DataBuffer& out, LogBase& log) {
    LogContextExitor context(&log, "EncConvert", log.verboseLogging);
    if (log.verboseLogging) {
        log.logDataLong("fromCodePage", fromCodePage);
        log.logDataLong("toCodePage", toCodePage);
    }
    // Both pages 0 leave them equal, so the bytes are copied unchanged.
    if (toCodePage == 0) toCodePage = fromCodePage;
    if (fromCodePage == 0) fromCodePage = toCodePage;
    // Identical pages copy verbatim: no mark is stripped and nothing is checked.
    if (fromCodePage == toCodePage) return out.append(bytes, count);

    DataBuffer macArabic;
    // The pre-pass edits a copy, so the caller's bytes stay as given.
    if (fromCodePage == 10004 && bytes && count) {
        if (!macArabic.append(bytes, count)) return false;
        macArabicPrePass(macArabic.getData(), count);
        bytes = macArabic.getData();
    }

    // ISO-2022 sources are decoded to 932 or 949 and, unless that page is the target, converted
    // again from there; that second call cannot re-enter this branch.
    if (isIso2022Jp(fromCodePage) || fromCodePage == 50225) {
        // The decoders take an int count.
        if (count > INT32_MAX) return false;
        DataBuffer decoded;
        int viaPage = 949;
        if (fromCodePage == 50225) {
            Korean().iso2022KrToEucKr(bytes, int(count), decoded);
        } else {
            if (log.verboseLogging) log.logInfo("Converting from iso-2022-*");
            Japanese().iso2022JpToShiftJis(bytes, int(count), decoded);
            viaPage = 932;
        }
        // A decode that yields nothing counts as success.
        if (decoded.getSize() == 0) return true;
        if (toCodePage == viaPage) return out.appendBuffer(decoded);
        return EncConvert(viaPage, toCodePage, decoded.getData(), decoded.getSize(), out, log);
    }

    DataBuffer temp;
    switch (toCodePage) {
    case 65000:
        // UTF-7 is built from UTF-16 in machine byte order: 1200 when isLittleEndian() reports
        // true, 1201 otherwise.
        if (!convert_a(fromCodePage, isLittleEndian() ? 1200 : 1201, bytes, count, temp, log)) return false;
        return utf16ToUtf7(temp, out);
    case 65005:
    case 65006:
        if (!convert_a(fromCodePage, 65001, bytes, count, temp, log)) return false;
        // The flag is true for 65006, the page convert_a also reads as big-endian.
        return utf8ToUtf32(toCodePage == 65006, temp, out);
    // Converts to UTF-16LE, then swaps the bytes of each unit. The swapped bytes are appended
    // whatever convert_a returned, and its result is what this case returns.
    case 1201: {
        const bool ok = convert_a(fromCodePage, 1200, bytes, count, temp, log);
        DataBuffer swapped;
        if (!swappedCopy(temp.getData(), temp.getSize(), 2, swapped)) return false;
        out.appendBuffer(swapped);
        return ok;
    }
    case 50220:
    case 50221:
    case 50222:
    // ISO-2022 targets convert to 932 or 949 first and then encode; convert_a's result is returned
    // after the encoding step.
    case 50225: {
        const bool korean = toCodePage == 50225;
        const bool ok = convert_a(fromCodePage, korean ? 949 : 932, bytes, count, temp, log);
        if (temp.getSize() > INT32_MAX) return false;
        if (korean)
            Korean().eucKrToIso2022Kr(temp.getData(), int(temp.getSize()), out);
        else
            Japanese().shiftJisToIso2022Jp(temp.getData(), int(temp.getSize()), out);
        return ok;
    }
    default:
        return convert_a(fromCodePage, toCodePage, bytes, count, out, log);
    }
}

bool EncodingConvert::convertFromAnsi(int toCodePage, const uint8_t* bytes, uint32_t count,
                                      DataBuffer& out, LogBase& log) {
    return EncConvert(Psdk::getAnsiCodePage(), toCodePage, bytes, count, out, log);
}

bool EncodingConvert::convertToAnsi(int fromCodePage, const uint8_t* bytes, uint32_t count,
                                    DataBuffer& out, LogBase& log) {
    return EncConvert(fromCodePage, Psdk::getAnsiCodePage(), bytes, count, out, log);
}

bool EncodingConvert::convertFromCharsetName(const char* charset, int toCodePage, const uint8_t* bytes,
                                             uint32_t count, DataBuffer& out, LogBase& log) {
    StringBuffer name;
    name.append(charset);
    return convertFromCharsetNameSb(name, toCodePage, bytes, count, out, log);
}

// Works on a copy, because charsetNameToCodePage normalises its buffer in place; page 0 means the
// name is unknown.
bool EncodingConvert::convertFromCharsetNameSb(const StringBuffer& charset, int toCodePage,
                                               const uint8_t* bytes, uint32_t count, DataBuffer& out,
                                               LogBase& log) {
    StringBuffer normalised;
    normalised.appendSb(charset);
    const int fromCodePage = _tvCharset::charsetNameToCodePage(normalised);
    if (fromCodePage == 0) {
        log.logError("Unrecognized fromCharset");
        log.logDataSb("charsetName", charset);
        return false;
    }
    return EncConvert(fromCodePage, toCodePage, bytes, count, out, log);
}

bool EncodingConvert::convert_a(int from, int to, const uint8_t* bytes, uint32_t count, DataBuffer& out,
                                LogBase& log) {
    // Null or empty input appends nothing and succeeds.
    if (!bytes || count == 0) return true;
    LogContextExitor context(&log, "convert_a", log.verboseLogging);

    // Byte-order marks, looked for on the source page only; a mark decides the order.
    bool bigEndian = from == 1201 || from == 65006;
    if (from == 65001) {
        if (startsWith(bytes, count, "\xEF\xBB\xBF", 3)) bytes += 3, count -= 3;
    } else if (from == 1200 || from == 1201) {
        if (startsWith(bytes, count, "\xFE\xFF", 2)) bigEndian = true, bytes += 2, count -= 2;
        else if (startsWith(bytes, count, "\xFF\xFE", 2)) bigEndian = false, bytes += 2, count -= 2;
    } else if (from == 65005 || from == 65006) {
        if (startsWith(bytes, count, "\0\0\xFE\xFF", 4)) bigEndian = true, bytes += 4, count -= 4;
        else if (startsWith(bytes, count, "\xFF\xFE\0\0", 4)) bigEndian = false, bytes += 4, count -= 4;
    }
    // Input that was only a mark converts to nothing.
    if (count == 0) return true;
    // Same page after mark removal: the bytes are appended without the mark.
    if (from == to) return out.append(bytes, count);

    // Normalisation: UTF-16 becomes little-endian, UTF-32 and UTF-7 become UTF-8 and UTF-16.
    DataBuffer normalised;
    if (from == 1200 || from == 1201) {
        // Little-endian input keeps its bytes, odd trailing byte included; big-endian input is
        // swapped and loses an odd trailing byte.
        if (bigEndian) {
            if (count < 2) return true;
            if (!swappedCopy(bytes, count, 2, normalised)) return false;
            bytes = normalised.getData();
            count = normalised.getSize();
        }
        from = 1200;
    } else if (from == 65005 || from == 65006) {
        DataBuffer units;
        if (bigEndian) {
            if (count < 4) return true;
            if (!swappedCopy(bytes, count, 4, units)) return false;
        } else {
            // Little-endian units are read straight from the caller's bytes.
            units.borrowData(bytes, count);
        }
        utf32ToUtf8(units, normalised);
        bytes = normalised.getData();
        count = normalised.getSize();
        from = 65001;
    } else if (from == 65000) {
        DataBuffer utf7;
        utf7.borrowData(bytes, count);
        utf7ToUtf16(utf7, normalised);
        bytes = normalised.getData();
        count = normalised.getSize();
        from = 1200;
    }

    // A UTF-16LE source goes directly to UTF-8, or to any other target through that page's tables.
    if (from == 1200) {
        if (to == 1200) return out.append(bytes, count);
        return to == 65001 ? convertFromUnicode(bytes, count, out, log)
                           : convertFromUnicodeHC(to, bytes, count, out, log);
    }
    if (to == 1200) {
        return from == 65001 ? convertToUnicode(bytes, count, out, log)
                             : convertToUnicodeHC(from, bytes, count, out, log);
    }
    // Reached only when a UTF-32 source was normalised to UTF-8 and the target is UTF-8.
    if (from == 65001 && to == 65001) return out.append(bytes, count);

    if (log.verboseLogging) {
        log.logInfo(from == 65001 ? "Converting from utf-8 using utf-16 as a pivot table..."
                    : to == 65001 ? "Converting to utf-8 using utf-16 as a pivot table..."
                                  : "Converting by using utf-16 as a pivot table...");
    }
    // The two busiest pivots in one pass each, with the pivot's bytes and result.
    if (to == 65001 && tablePageKind(from) == TablePageKind::SingleByte)
        return convertSingleByteToUtf8(from, bytes, count, out, log);
    if (from == 65001 && tablePageKind(to) != TablePageKind::None)
        return convertUtf8ToTablePage(to, bytes, count, out, log);
    // The pivot runs slice by slice so that the UTF-16 in between stays small and in
    // cache. A multi-byte source is read in one slice: its pairs are found from the start.
    const bool sliced = from == 65001 || tablePageKind(from) == TablePageKind::SingleByte;
    // Most text is 7-bit: about one output byte per input byte, more for UTF-8 output.
    if (sliced) out.ensureBuffer(uint32_t(std::min<uint64_t>(uint64_t(out.getSize()) + count + count / 8 + 4, UINT32_MAX)));
    DataBuffer utf16;
    // first and second record failures of the decode and encode stages. The loop goes on after a
    // failure, so later slices are still converted, and one failure in either stage makes the
    // result false.
    bool first = true;
    bool second = true;
    for (uint32_t start = 0; start < count;) {
        const uint32_t end = sliced ? sliceEnd(from == 65001, bytes, start, count) : count;
        // The pivot buffer is reused for each slice.
        utf16.clear();
        if (!(from == 65001 ? convertToUnicode(bytes + start, end - start, utf16, log)
                            : convertToUnicodeHC(from, bytes + start, end - start, utf16, log)))
            first = false;
        // Slices hold whole characters; the targets here take surrogates one unit at a
        // time (UTF-8 is only a target of table pages, which map no surrogates).
        if (!(to == 65001 ? convertFromUnicode(utf16.getData(), utf16.getSize(), out, log)
                          : convertFromUnicodeHC(to, utf16.getData(), utf16.getSize(), out, log)))
            second = false;
        start = end;
    }
    return first && second;
}

// Returns the sequence length 1-4, -1 for an invalid lead, continuation or form, or -2 when fewer
// bytes are available than the lead announces. The -2 check comes before the continuations are
// read, so E2 41 with two bytes available gives -2. Example: E2 82 AC gives U+20AC, length 3.
int EncodingConvert::decodeUtf8Char(const uint8_t* p, uint32_t available, uint32_t& codePoint) {
    codePoint = 0;
    if (!p || available == 0) return -1;
    const uint8_t b0 = p[0];
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    }
    int length;
    // C0 and C1 could only start overlong 2-byte forms, and leads from F5 up would lie past
    // U+10FFFF.
    if (b0 < 0xC2) return -1;
    else if (b0 < 0xE0) length = 2;
    else if (b0 < 0xF0) length = 3;
    else if (b0 < 0xF5) length = 4;
    else return -1;
    if (available < uint32_t(length)) return -2;
    for (int k = 1; k < length; ++k)
        if (!isContinuation(p[k])) return -1;
    // Overlong forms and code points above U+10FFFF are invalid; encoded surrogates
    // (ED A0-BF) are accepted and give the surrogate unit.
    if ((b0 == 0xE0 && p[1] < 0xA0) || (b0 == 0xF0 && p[1] < 0x90) || (b0 == 0xF4 && p[1] > 0x8F)) return -1;
    if (length == 2) codePoint = uint32_t(b0 & 0x1F) << 6 | (p[1] & 0x3F);
    else if (length == 3) codePoint = uint32_t(b0 & 0x0F) << 12 | uint32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    else codePoint = uint32_t(b0 & 0x07) << 18 | uint32_t(p[1] & 0x3F) << 12 | uint32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
    return length;
}

// out needs two bytes per input byte: one byte yields at most one unit, and a 4-byte sequence
// yields two. An invalid or cut-off sequence is skipped one byte at a time and writes nothing.
// Returns the number of bytes written.
uint32_t EncodingConvert::utf8ToUtf16Le(const uint8_t* p, uint32_t count, uint8_t* out) {
    uint8_t* const start = out;
    auto putUnit = [&out](uint32_t unit) {
        out[0] = uint8_t(unit);
        out[1] = uint8_t(unit >> 8);
        out += 2;
    };
    uint32_t i = 0;
    while (i < count) {
        // Runs of ASCII, eight bytes at a time.
        while (i + 8 <= count) {
            if (!eightAsciiBytes(p + i)) break;
            for (int k = 0; k < 8; ++k) {
                out[2 * k] = p[i + k];
                out[2 * k + 1] = 0;
            }
            out += 16;
            i += 8;
        }
        if (i >= count) break;
        if (p[i] < 0x80) {
            putUnit(p[i++]);
            continue;
        }
        uint32_t codePoint;
        const int length = decodeUtf8Char(p + i, count - i, codePoint);
        if (length < 0) {
            ++i;
            continue;
        }
        // Example: U+1F600 less 0x10000 is 0xF600, which gives D83D, then DE00.
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            putUnit(0xD800 + (codePoint >> 10));
            putUnit(0xDC00 + (codePoint & 0x3FF));
        } else {
            putUnit(codePoint);
        }
        i += uint32_t(length);
    }
    return uint32_t(out - start);
}

// An odd trailing byte is ignored and U+0000 writes nothing. out needs three bytes per unit: a
// pair writes four bytes for two units, and a lone surrogate writes its 3-byte form.
uint32_t EncodingConvert::utf16LeToUtf8(const uint8_t* p, uint32_t count, uint8_t* out) {
    uint8_t* const start = out;
    const uint32_t units = count / 2;
    auto unitAt = [p](uint32_t i) { return uint32_t(p[2 * i] | p[2 * i + 1] << 8); };
    uint32_t i = 0;
    while (i < units) {
        // Runs of non-zero ASCII units, four at a time.
        while (i + 4 <= units) {
            if (!fourAsciiUnits(p + 2 * i)) break;
            const uint8_t a = p[2 * i], b = p[2 * i + 2], c = p[2 * i + 4], d = p[2 * i + 6];
            // Zero units leave the fast path so that the slow path can drop them.
            if (!a || !b || !c || !d) break;
            out[0] = a, out[1] = b, out[2] = c, out[3] = d;
            out += 4;
            i += 4;
        }
        if (i >= units) break;
        const uint32_t u = unitAt(i++);
        if (u == 0) continue;
        // U+0000 writes nothing, so a high and a low surrogate with only U+0000 between
        // them would meet in the output and be read back as a pair: join them now, so
        // that converting the output again gives the same bytes.
        uint32_t low = i;
        if (u >= 0xD800 && u <= 0xDBFF)
            while (low < units && unitAt(low) == 0) ++low;
        if (u < 0x80) {
            *out++ = uint8_t(u);
        } else if (u < 0x800) {
            *out++ = uint8_t(0xC0 | u >> 6);
            *out++ = uint8_t(0x80 | (u & 0x3F));
        } else if (u >= 0xD800 && u <= 0xDBFF && low < units && unitAt(low) >= 0xDC00 && unitAt(low) <= 0xDFFF) {
            const uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (unitAt(low) - 0xDC00);
            // Skips the zeros and the low surrogate: D83D 0000 DE00 gives F0 9F 98 80.
            i = low + 1;
            *out++ = uint8_t(0xF0 | cp >> 18);
            *out++ = uint8_t(0x80 | ((cp >> 12) & 0x3F));
            *out++ = uint8_t(0x80 | ((cp >> 6) & 0x3F));
            *out++ = uint8_t(0x80 | (cp & 0x3F));
        } else {
            *out++ = uint8_t(0xE0 | u >> 12);
            *out++ = uint8_t(0x80 | ((u >> 6) & 0x3F));
            *out++ = uint8_t(0x80 | (u & 0x3F));
        }
    }
    return uint32_t(out - start);
}

// Asks TailWriter for count * 2 bytes past the end of out, the most utf8ToUtf16Le can write, then
// advances by the number of bytes it wrote.
bool EncodingConvert::convertToUnicode(const uint8_t* p, uint32_t count, DataBuffer& out, LogBase& log) {
    if (!p || count == 0) return true;
    LogContextExitor context(&log, "convertToUnicode", log.verboseLogging);
    TailWriter w(out, uint64_t(count) * 2);
    if (!w.ready()) return false;
    w.advance(utf8ToUtf16Le(p, count, w.cursor()));
    return true;
}

bool EncodingConvert::convertFromUnicode(const uint8_t* p, uint32_t count, DataBuffer& out, LogBase& log) {
    if (!p || count == 0) return true;
    LogContextExitor context(&log, "convertFromUnicode", log.verboseLogging);
    // A lone byte holds no unit: returns false and appends nothing.
    if (count == 1) return false;
    TailWriter w(out, uint64_t(count / 2) * 3);
    if (!w.ready()) return false;
    w.advance(utf16LeToUtf8(p, count, w.cursor()));
    // An odd count converts its whole units, appends them and still returns false.
    return count % 2 == 0;
}
