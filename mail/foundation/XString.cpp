/*
 * Keeps one text in up to three forms: UTF-8 in m_utf8, the ANSI code page in m_ansi, and
 * host-order UTF-16 or UTF-32 in m_wide, each with a flag saying whether it currently holds the
 * text. Readers call ensureUtf8, ensureAnsi or ensureWide, which convert from a valid form only
 * when that form is stale. Writers change one form and call keepOnly, so the other forms are
 * emptied and marked invalid. Short UTF-16 texts sit in m_inlineWide, which m_wide borrows, and
 * secure texts wipe their buffers when cleared.
 */
#include "foundation/XString.h"

#include <cstring>
#include <new>
#include <string_view>

#include "foundation/ByteOrder.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "foundation/ValidityMarker.h"
#include "text/Charset.h"
#include "text/EncodingConvert.h"

namespace {

constexpr int kUtf8 = 65001;
// Gives the code page of UTF-16 in the host's byte order, so m_wide's units read directly as
// char16_t; hostUtf32 does the same for char32_t.
int hostUtf16() { return isLittleEndian() ? 1200 : 1201; }
int hostUtf32() { return isLittleEndian() ? 65005 : 65006; }

// Conversions are never logged: what converts is kept, and the flag says whether all did.
// UTF-8 and little-endian UTF-16, the busiest pair, go straight to the engine's workers:
// the forms are text without byte-order marks, so a first U+FEFF or U+FFFE is a
// character to keep, not a mark that decides the order of the rest.
bool convert(int from, int to, const void* bytes, uint32_t count, DataBuffer& out) {
    // Nothing to convert counts as complete, and out is left as it is.
    if (count == 0) return true;
    LogNull log;
    EncodingConvert converter;
    const auto* input = static_cast<const uint8_t*>(bytes);
    if (from == kUtf8 && to == 1200) return converter.convertToUnicode(input, count, out, log);
    if (from == 1200 && to == kUtf8) return converter.convertFromUnicode(input, count, out, log);
    return converter.EncConvert(from, to, input, count, out, log);
}

// A null pointer passes through, and only one leading mark is skipped.
const char* skipUtf8Mark(const char* str) {
    return str && std::strncmp(str, "\xEF\xBB\xBF", 3) == 0 ? str + 3 : str;
}

bool isEmptyText(const char* str) { return !str || !*str; }

// Bytes of 0x80 and above must match exactly, so only ASCII letters fold and multibyte UTF-8
// sequences compare byte for byte.
bool isAsciiLetterOrByteEqual(unsigned char a, unsigned char b) {
    if (a >= 0x80 || b >= 0x80) return a == b;
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
    return a == b;
}

// On these pages toLowerCase and toUpperCase edit the ANSI form directly instead of going through
// UTF-16.
bool isWesternPage(int codePage) {
    return codePage == 1250 || codePage == 1252 || codePage == 28591 || codePage == 28592;
}

}  // namespace

// The text and its three buffers take four serials in one step.
XString::XString()
    : TarnvikObject(WithMembers{3}),
      m_marker(kMarker), m_wideValid(false), m_ansiValid(true), m_utf8Valid(true), m_wideIs16(true), m_secure(false) {}

// The marker is checked first, so destroying a corrupt or already destroyed object reports through
// Psdk::corruptObjectFound. A secure text is wiped before the marker is cleared.
XString::~XString() {
    checkValid();
    if (m_secure) secureClear();
    clearMarker(m_marker);
}

XString* XString::createNew() { return new (std::nothrow) XString(); }

void XString::checkValid() const { checkMarker(m_marker, kMarker); }

// The empty state: UTF-8 and ANSI are both valid and empty and wide is invalid, so the next
// ensureWide builds an empty wide form from UTF-8.
void XString::resetFlags() {
    m_wideValid = false;
    m_ansiValid = true;
    m_utf8Valid = true;
    m_wideIs16 = true;
}

// Forms that are not kept are emptied as they are marked invalid, so no stale form can be read
// after an edit to the kept one.
void XString::keepOnly(bool utf8, bool ansi, bool wide) {
    if (!utf8) m_utf8.clear();
    if (!ansi) m_ansi.clear();
    if (!wide) m_wide.clear();
    m_utf8Valid = utf8;
    m_ansiValid = ansi;
    m_wideValid = wide;
}

void XString::clear() { emptyForms(false); }
void XString::clearAndFree() { emptyForms(true); }

// release frees the blocks of the ANSI and UTF-8 forms, while m_wide is only cleared either way. A
// secure text is wiped instead, whatever release says.
void XString::emptyForms(bool release) {
    checkValid();
    // A text made and never set, the usual case before a replacement, has nothing to empty.
    if (!release && !m_secure && m_utf8Valid && m_ansiValid && !m_wideValid && m_utf8.getSize() == 0 && m_ansi.getSize() == 0 &&
        m_wide.getSize() == 0)
        return;
    if (m_secure) {
        secureClear();
        return;
    }
    if (release) {
        m_ansi.clearAndFree();
        m_utf8.clearAndFree();
    } else {
        m_ansi.clear();
        m_utf8.clear();
    }
    m_wide.clear();
    resetFlags();
}

// Wipes all three buffers and the inline area, then returns the flags to the empty state; the
// marker is checked both before and after.
void XString::secureClear() {
    checkValid();
    m_ansi.secureClear();
    m_utf8.secureClear();
    m_wide.secureClear();
    explicit_bzero(m_inlineWide, sizeof(m_inlineWide));   // held a text before it became secret
    resetFlags();
    checkValid();
}

void XString::copyFromX(const XString& other) {
    // Copying onto itself would clear the source first, so it does nothing.
    if (&other == this) return;
    clear();
    m_ansi.setSb(other.m_ansi);
    m_utf8.setSb(other.m_utf8);
    // Wide units go to this object's own inline area when they fit and the text is not secure;
    // otherwise appendBuffer adds them to m_wide.
    if (other.m_wide.getSize() == 0 || !keepWideInline(other.m_wide.getData(), other.m_wide.getSize()))
        m_wide.appendBuffer(other.m_wide);
    m_utf8Valid = other.m_utf8Valid;
    m_ansiValid = other.m_ansiValid;
    m_wideValid = other.m_wideValid;
    m_wideIs16 = other.m_wideIs16;
}

// ---- Making forms valid ------------------------------------------------------------

// Room for the conversion of n bytes (never more units than bytes) and the terminator.
void XString::reserveWide(uint32_t n, bool utf16) {
    // Example: n = 10 bytes for UTF-16 reserves 22 bytes. Above 4 GiB nothing is reserved.
    const uint64_t bytes = (uint64_t(n) + 1) * (utf16 ? 2 : 4);
    if (bytes <= 0xFFFFFFFFu) m_wide.ensureBuffer(static_cast<uint32_t>(bytes));
}

// m_wide keeps a zero unit at its end, so its size less that unit is the text. For example, "ab"
// in UTF-16 is 6 bytes and gives 4, and an empty buffer gives 0.
uint32_t XString::wideBytesWithoutTerminator() const {
    const uint32_t unit = wideUnitSize();
    return m_wide.getSize() >= unit ? m_wide.getSize() - unit : 0;
}

// Sources are tried in this order: the wide form in the other width, UTF-8 into the inline area,
// UTF-8 into m_wide, then ANSI. With no valid form the text is reset to empty. Every path ends
// with a terminator of the requested width and returns true.
bool XString::ensureWide(bool utf16) {
    if (m_wideValid && m_wideIs16 == utf16) return true;
    const int target = utf16 ? hostUtf16() : hostUtf32();
    if (m_wideValid) {
        // The other width: the source is the wide form itself.
        DataBuffer converted;
        converted.setSecure(m_secure);
        convert(m_wideIs16 ? hostUtf16() : hostUtf32(), target, m_wide.getData(), wideBytesWithoutTerminator(),
                converted);
        if (m_secure) m_wide.secureClear();
        m_wide.takeBuffer(converted);
    } else if (m_utf8Valid && utf16 && !m_secure && m_utf8.getSize() < kInlineWideUnits && isLittleEndian()) {
        // Never more units than bytes: the result and its terminator fit the inline area,
        // so the conversion writes there directly.
        const uint32_t bytes = EncodingConvert::utf8ToUtf16Le(reinterpret_cast<const uint8_t*>(m_utf8.getString()),
                                                              m_utf8.getSize(), reinterpret_cast<uint8_t*>(m_inlineWide));
        // bytes / 2 is the unit count. For example, "hé" is 3 UTF-8 bytes and 2 units, so bytes is
        // 4, unit 2 is zeroed and 6 bytes are borrowed.
        m_inlineWide[bytes / 2] = 0;
        m_wide.borrowData(m_inlineWide, bytes + 2);
        m_wideValid = true;
        m_wideIs16 = true;
        return true;
    } else if (m_utf8Valid) {
        m_wide.clear();
        reserveWide(m_utf8.getSize(), utf16);
        convert(kUtf8, target, m_utf8.getString(), m_utf8.getSize(), m_wide);
    } else if (m_ansiValid) {
        m_wide.clear();
        reserveWide(m_ansi.getSize(), utf16);
        convert(Psdk::getAnsiCodePage(), target, m_ansi.getString(), m_ansi.getSize(), m_wide);
    } else {
        // With no valid form, clear() resets the flags and the wide form becomes a lone
        // terminator.
        clear();
        m_wide.clear();
    }
    m_wide.appendCharN(0, utf16 ? 2 : 4);
    m_wideValid = true;
    m_wideIs16 = utf16;
    return true;
}

// The units (terminator included) into the inline area, which m_wide then borrows; false,
// and nothing changed, when they do not fit or the text is secret (m_wide wipes only the
// blocks it owns). The units may be the inline area's own.
bool XString::keepWideInline(const void* units, uint32_t bytes) {
    if (m_secure || bytes > sizeof(m_inlineWide)) return false;
    std::memmove(m_inlineWide, units, bytes);
    m_wide.borrowData(m_inlineWide, bytes);
    return true;
}

// Most texts are short enough for the UTF-8 form's own inline area. They are converted
// in one block kept per thread and copied there, so a read costs no heap block of its
// own; longer results keep the block they were converted in.
DataBuffer& XString::conversionScratch() {
    // thread_local gives each thread its own scratch block, whose capacity carries over between
    // calls on that thread.
    thread_local DataBuffer scratch;
    return scratch;
}

bool XString::ensureUtf8() {
    if (m_utf8Valid) return true;
    if (m_wideValid && m_wideIs16 && !m_secure && isLittleEndian() && m_wide.getSize() <= sizeof(m_inlineWide)) {
        // A short text converts on the stack, at most three bytes a unit, and is copied
        // once into the UTF-8 form.
        uint8_t converted[kInlineWideUnits * 3];
        // Only the units before the terminator are converted, and n is the number of bytes
        // written.
        const uint32_t n = EncodingConvert::utf16LeToUtf8(m_wide.getData(), wideBytesWithoutTerminator(), converted);
        m_utf8.clear();
        m_utf8.appendN(reinterpret_cast<const char*>(converted), n);
        m_utf8Valid = true;
        return true;
    }
    DataBuffer& converted = conversionScratch();
    converted.clear();
    converted.setSecure(m_secure);   // a block outgrown while converting is wiped too
    if (m_ansiValid) {
        // Reserves a starting size of n + n/16 + 4, which is 174 bytes for 160 ANSI bytes.
        converted.ensureBuffer(m_ansi.getSize() + m_ansi.getSize() / 16 + 4);
        convert(Psdk::getAnsiCodePage(), kUtf8, m_ansi.getString(), m_ansi.getSize(), converted);
    } else if (m_wideValid) {
        // At most three bytes a UTF-16 unit and four a UTF-32 one, and the terminator.
        const uint32_t units = wideBytesWithoutTerminator() / wideUnitSize();
        // The guard keeps units * 4 + 1 within 32 bits; past it nothing is reserved. For example,
        // 100 UTF-16 units reserve 301 bytes.
        converted.ensureBuffer(units <= 0x3FFFFFFE / 4 ? units * (m_wideIs16 ? 3 : 4) + 1 : 0);
        convert(m_wideIs16 ? hostUtf16() : hostUtf32(), kUtf8, m_wide.getData(), wideBytesWithoutTerminator(),
                converted);
    } else {
        // With no valid form the text becomes empty, which counts as valid UTF-8.
        clear();
        return true;
    }
    m_utf8.clear();
    // Short results are copied and the scratch block is kept for the next call. Longer results get
    // a terminator, and their block is handed to m_utf8 by takeFromDb and then trimmed.
    if (converted.getSize() <= StringBuffer::kMaxInlineText) {
        m_utf8.appendN(reinterpret_cast<const char*>(converted.getData()), converted.getSize());
        // No secret stays behind, and no large block reserved for a result that came out short.
        if (m_secure) converted.secureClear();
        if (converted.getCapacity() > 4096) converted.clearAndFree();
    } else {
        converted.appendChar(0);
        m_utf8.takeFromDb(converted);
        m_utf8.minimizeMemory();
    }
    m_utf8Valid = true;
    return true;
}

// Returns whether the conversion was complete. A character missing from the ANSI page leaves a
// partial m_ansi that is kept but marked invalid, so the next call converts again.
bool XString::ensureAnsi() {
    if (m_ansiValid) return true;
    DataBuffer converted;
    converted.setSecure(m_secure);
    bool complete = false;
    if (m_utf8Valid) {
        complete = convert(kUtf8, Psdk::getAnsiCodePage(), m_utf8.getString(), m_utf8.getSize(), converted);
    } else if (m_wideValid && wideBytesWithoutTerminator() > 0) {
        complete = convert(m_wideIs16 ? hostUtf16() : hostUtf32(), Psdk::getAnsiCodePage(), m_wide.getData(),
                           wideBytesWithoutTerminator(), converted);
    }
    m_ansi.clear();
    m_ansi.appendN(reinterpret_cast<const char*>(converted.getData()), converted.getSize());
    m_ansiValid = complete;
    return complete;
}

// ---- Replacing ---------------------------------------------------------------------

bool XString::setFromAnsi(const char* str) {
    // A null or empty string leaves the empty state. Otherwise only the ANSI form is marked valid,
    // and its block is trimmed to the text.
    clear();
    if (isEmptyText(str)) return true;
    keepOnly(false, true, false);
    const bool ok = m_ansi.setString(str);
    m_ansi.minimizeMemory();
    return ok;
}

// A replacement starts from cleared forms, so marking the one set valid is all that is
// left: the others are empty already.
bool XString::setFromUtf8(const char* str) {
    if (!str) {
        clear();
        return true;
    }
    return setFromUtf8N(str, static_cast<uint32_t>(std::strlen(str)));
}

bool XString::setFromUtf8N(const char* p, uint32_t n) {
    clear();
    // A first byte of zero means an empty text. A leading UTF-8 mark is dropped before the bytes
    // are stored.
    if (!p || n == 0 || p[0] == '\0') return true;
    if (n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
        p += 3;
        n -= 3;
    }
    if (n == 0) return true;
    // clear() left both UTF-8 and ANSI valid; dropping ANSI leaves UTF-8 as the only valid form,
    // since the wide flag is already false.
    m_ansiValid = false;
    const bool ok = m_utf8.appendN(p, n);
    m_utf8.minimizeMemory();
    return ok;
}

bool XString::setFromSbUtf8(const StringBuffer& sb) { return setFromUtf8N(sb.getString(), sb.getSize()); }

bool XString::takeSbUtf8(StringBuffer& sb) {
    // With a mark, the text is copied without it and sb is cleared. Without one, the buffer moves
    // in through takeFrom and the result is true.
    if (sb.beginsWith("\xEF\xBB\xBF")) {
        const bool ok = setFromUtf8N(sb.getString(), sb.getSize());
        sb.clear();
        return ok;
    }
    clear();
    keepOnly(true, false, false);
    m_utf8.takeFrom(sb);
    return true;
}

// appendUtf16 on the emptied text makes the units the text, in UTF-16 form.
bool XString::setFromUtf16(const char16_t* wstr) {
    clear();
    return appendUtf16(wstr);
}

bool XString::setFromUtf16N(const char16_t* p, uint32_t n) {
    clear();
    if (!p || n == 0) return true;
    // Only a first unit of 0xFEFF or 0xFFFE is dropped as a mark. A zero first unit after it means
    // an empty text.
    if (p[0] == 0xFEFF || p[0] == 0xFFFE) {
        ++p;
        --n;
    }
    if (n == 0 || p[0] == 0) return true;
    // The units become the text, in the emptied wide form.
    m_utf8Valid = false;
    m_ansiValid = false;
    m_wideValid = true;
    // n < kInlineWideUnits leaves room for the terminator in the inline area. Secure texts use
    // m_wide's own block instead.
    if (!m_secure && n < kInlineWideUnits) {
        std::memmove(m_inlineWide, p, n * 2);   // p may point into the area itself
        m_inlineWide[n] = 0;
        m_wide.borrowData(m_inlineWide, (n + 1) * 2);
        return true;
    }
    const uint64_t bytes = (uint64_t(n) + 1) * 2;
    const bool ok = bytes <= 0xFFFFFFFFu && m_wide.ensureBuffer(static_cast<uint32_t>(bytes)) && m_wide.append(p, n * 2);
    // The terminator is appended even when the copy failed, so m_wide keeps its ending unit.
    m_wide.appendCharN(0, 2);
    return ok;
}

bool XString::setFromUtf32(const char32_t* str) {
    clear();
    return appendUtf32(str);
}

// ---- Reading -----------------------------------------------------------------------

const char* XString::getAnsi() {
    // Returns the ANSI form even when ensureAnsi found it incomplete; canConvertToAnsi reports
    // that case.
    ensureAnsi();
    return m_ansi.getString();
}

const char* XString::getUtf8() {
    ensureUtf8();
    return m_utf8.getString();
}

const StringBuffer& XString::getUtf8Sb() {
    ensureUtf8();
    return m_utf8;
}

// The caller edits m_utf8 directly, so the other forms are invalidated and freed first.
StringBuffer& XString::getUtf8SbForUpdate() {
    ensureUtf8();
    keepOnly(true, false, false);
    m_ansi.clearAndFree();
    m_wide.clearAndFree();
    return m_utf8;
}

// The pointer is into m_wide's terminated data. A later call that rebuilds the wide form, such as
// getUtf32, replaces that data.
const char16_t* XString::getUtf16() {
    ensureWide(true);
    return reinterpret_cast<const char16_t*>(m_wide.getData());
}

const char32_t* XString::getUtf32() {
    ensureWide(false);
    return reinterpret_cast<const char32_t*>(m_wide.getData());
}

const DataBuffer& XString::getUtf16Db() {
    ensureWide(true);
    return m_wide;
}

bool XString::getUtf16LeBytes(bool withTerminator, DataBuffer& db) {
    db.clear();
    ensureWide(true);
    if (!db.append(m_wide.getData(), withTerminator ? m_wide.getSize() : wideBytesWithoutTerminator())) return false;
    // Big-endian hosts swap each pair of bytes so the units come out little-endian.
    if (isBigEndian()) db.byteSwap21();
    return true;
}

// Takes the cheapest source first: UTF-8 as stored, then a wide form of the same width as stored,
// then UTF-16, then UTF-8 built if needed, and UTF-32 last. No result carries a terminator.
bool XString::getConverted(const _tvCharset& charset, DataBuffer& db) {
    db.clear();
    const int target = charset.getCodePage();
    if (target == kUtf8 && m_utf8Valid) return db.append(m_utf8.getString(), m_utf8.getSize());
    if (m_wideValid && ((target == hostUtf16() && m_wideIs16) || (target == hostUtf32() && !m_wideIs16))) {
        return db.append(m_wide.getData(), wideBytesWithoutTerminator());
    }
    if (m_wideValid && m_wideIs16) {
        return convert(hostUtf16(), target, m_wide.getData(), wideBytesWithoutTerminator(), db);
    }
    if (!m_wideValid || m_utf8Valid) {
        ensureUtf8();
        return convert(kUtf8, target, m_utf8.getString(), m_utf8.getSize(), db);
    }
    return convert(hostUtf32(), target, m_wide.getData(), wideBytesWithoutTerminator(), db);
}

bool XString::canConvertToAnsi() { return ensureAnsi(); }

// Counts ANSI bytes when ANSI is valid. Otherwise it counts units of the current wide width,
// UTF-16 by default, so a character outside the Basic Multilingual Plane counts as 2.
uint32_t XString::getNumChars() {
    if (m_ansiValid) return m_ansi.getSize();
    ensureWide(m_wideValid ? m_wideIs16 : true);
    return wideBytesWithoutTerminator() / wideUnitSize();
}

uint32_t XString::getSizeAnsi() {
    ensureAnsi();
    return m_ansi.getSize();
}

uint32_t XString::getSizeUtf8() {
    ensureUtf8();
    return m_utf8.getSize();
}

// Looks only at the first valid form, in the order UTF-8, ANSI, wide, and converts nothing.
bool XString::isEmpty() const {
    if (m_utf8Valid) return m_utf8.getSize() == 0;
    if (m_ansiValid) return m_ansi.getSize() == 0;
    return wideBytesWithoutTerminator() == 0;
}

bool XString::ansiToUtf8Db(const char* p, uint32_t n, DataBuffer& db) {
    db.clear();
    return !p || n == 0 || convert(Psdk::getAnsiCodePage(), kUtf8, p, n, db);
}

bool XString::ansiStrToUtf8Db(const char* str, DataBuffer& db) {
    return ansiToUtf8Db(str, str ? static_cast<uint32_t>(std::strlen(str)) : 0, db);
}

// ---- Appending ---------------------------------------------------------------------

bool XString::appendUtf8(const char* str) {
    checkValid();
    str = skipUtf8Mark(str);
    if (isEmptyText(str)) return true;
    return appendUtf8N(str, static_cast<uint32_t>(std::strlen(str)));
}

bool XString::appendUtf8N(const char* p, uint32_t n) {
    if (!p || n == 0) return true;
    if (n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
        p += 3;
        n -= 3;
    }
    if (n == 0) return true;
    // The existing text is brought into UTF-8 before the other forms are dropped, so none of it is
    // lost.
    ensureUtf8();
    keepOnly(true, false, false);
    return m_utf8.appendN(p, n);
}

bool XString::appendSbUtf8(const StringBuffer& sb) { return appendUtf8N(sb.getString(), sb.getSize()); }

bool XString::prependUtf8(const char* str) {
    str = skipUtf8Mark(str);
    if (isEmptyText(str)) return true;
    ensureUtf8();
    keepOnly(true, false, false);
    return m_utf8.prepend(str);
}

bool XString::appendUsAscii(const char* str) {
    if (isEmptyText(str)) return true;
    // ASCII bytes are appended unconverted to whichever of ANSI or UTF-8 is kept. ANSI is used
    // only when UTF-8 is not valid.
    if (!m_utf8Valid && m_ansiValid) {
        keepOnly(false, true, false);
        return m_ansi.append(str);
    }
    ensureUtf8();
    keepOnly(true, false, false);
    return m_utf8.append(str);
}

bool XString::appendAnsi(const char* str) {
    return appendAnsiN(str, str ? static_cast<uint32_t>(std::strlen(str)) : 0);
}

bool XString::appendAnsiN(const char* p, uint32_t n) {
    if (!p || n == 0) return true;
    // With ANSI valid, the bytes go there unconverted. Otherwise they are converted into a UTF-8
    // buffer that is secure when the text is, and then passed to appendUtf8N.
    if (m_ansiValid) {
        keepOnly(false, true, false);
        return m_ansi.appendN(p, n);
    }
    DataBuffer utf8;
    utf8.setSecure(m_secure);   // a password typed in the ANSI page, perhaps
    convert(Psdk::getAnsiCodePage(), kUtf8, p, n, utf8);
    return appendUtf8N(reinterpret_cast<const char*>(utf8.getData()), utf8.getSize());
}

bool XString::appendWideUnits(const void* units, uint32_t count, bool utf16) {
    const uint32_t unit = utf16 ? 2 : 4;
    // An empty text takes the units as its wide form in the given width. Otherwise the text is
    // first made wide in that width and its terminator removed.
    if (isEmpty()) {
        m_wide.clear();   // nothing to convert: the units become the text
        m_wideIs16 = utf16;
        m_wideValid = true;
    } else {
        ensureWide(utf16);
        m_wide.shorten(unit);   // the terminator
    }
    keepOnly(false, false, true);
    // Example: "ab" in UTF-16 shortens to 4 bytes, so appending 3 units needs 4 + 4 * 2 = 12
    // bytes, terminator included. The terminator goes back even on failure.
    const uint64_t needed = uint64_t(m_wide.getSize()) + (uint64_t(count) + 1) * unit;
    const bool fits = needed <= 0xFFFFFFFFu;   // a buffer holds at most 4 GiB
    const bool ok = fits && m_wide.ensureBuffer(static_cast<uint32_t>(needed)) && m_wide.append(units, count * unit);
    m_wide.appendCharN(0, unit);
    return ok;
}

bool XString::appendUtf16(const char16_t* wstr) {
    if (!wstr) return true;
    uint32_t n = 0;
    while (wstr[n]) ++n;
    return appendUtf16N(wstr, n);
}

bool XString::appendUtf16N(const char16_t* p, uint32_t n) {
    if (!p || n == 0) return true;
    if (p[0] == 0xFEFF || p[0] == 0xFFFE) {
        ++p;
        --n;
    }
    if (n == 0 || p[0] == 0) return true;
    return appendWideUnits(p, n, true);
}

bool XString::appendUtf16Le(const void* wstr) {
    if (!wstr) return true;
    const auto* bytes = static_cast<const unsigned char*>(wstr);
    uint32_t n = 0;
    while (bytes[2 * n] || bytes[2 * n + 1]) ++n;
    return appendUtf16LeN(wstr, n);
}

bool XString::appendUtf16LeN(const void* p, uint32_t n) {
    if (!p || n == 0) return true;
    // Little-endian hosts use the units as they are; big-endian hosts first swap a copy into host
    // order.
    if (isLittleEndian()) return appendUtf16N(static_cast<const char16_t*>(p), n);
    DataBuffer swapped;
    if (!swapped.append(p, n * 2)) return false;
    swapped.byteSwap21();
    return appendUtf16N(reinterpret_cast<const char16_t*>(swapped.getData()), n);
}

bool XString::appendUtf32(const char32_t* str) {
    if (!str) return true;
    uint32_t n = 0;
    while (str[n]) ++n;
    return appendUtf32N(str, n);
}

bool XString::appendUtf32N(const char32_t* p, uint32_t n) {
    if (!p || n == 0) return true;
    // The marks FF FE 00 00 and 00 00 FE FF, read as host-order units.
    const uint32_t first = static_cast<uint32_t>(p[0]);
    if (first == readUint32(isLittleEndian(), "\xFF\xFE\0\0") || first == readUint32(isLittleEndian(), "\0\0\xFE\xFF")) {
        ++p;
        --n;
    }
    if (n == 0 || p[0] == 0) return true;
    return appendWideUnits(p, n, false);
}

bool XString::appendX(XString& other) {
    // Appending to itself would change the source while reading it, so a copy is appended instead.
    if (&other == this) {
        XString copy;
        copy.copyFromX(other);
        return appendX(copy);
    }
    // The source is read from its first valid form, in the order UTF-8, UTF-16, ANSI, UTF-32, and
    // this text converts as needed.
    if (other.m_utf8Valid) return appendSbUtf8(other.m_utf8);
    const uint32_t units = other.wideBytesWithoutTerminator() / other.wideUnitSize();
    if (other.m_wideValid && other.m_wideIs16) {
        return appendUtf16N(reinterpret_cast<const char16_t*>(other.m_wide.getData()), units);
    }
    if (other.m_ansiValid) return appendAnsiN(other.m_ansi.getString(), other.m_ansi.getSize());
    return appendUtf32N(reinterpret_cast<const char32_t*>(other.m_wide.getData()), units);
}

// ---- Comparing and searching -------------------------------------------------------

bool XString::equalsX(XString& other) {
    if (&other == this) return true;
    // This text is brought into the other text's valid form (UTF-8, wide of the same width, or
    // ANSI) and the two are compared in that form.
    if (other.m_utf8Valid) {
        ensureUtf8();
        return m_utf8.equalsSb(other.m_utf8);
    }
    if (other.m_wideValid) {
        ensureWide(other.m_wideIs16);
        return m_wide.equals(other.m_wide);
    }
    ensureAnsi();
    return m_ansi.equalsSb(other.m_ansi);
}

bool XString::equalsUtf8(const char* str) {
    str = skipUtf8Mark(str);
    // A null string, an empty string or a lone mark equals only an empty text.
    if (isEmptyText(str)) return isEmpty();
    ensureUtf8();
    return m_utf8.getSize() == std::strlen(str) && std::memcmp(m_utf8.getString(), str, m_utf8.getSize()) == 0;
}

bool XString::equalsIgnoreCaseUtf8(const char* str) {
    str = skipUtf8Mark(str);
    if (!str) str = "";
    ensureUtf8();
    const auto* own = reinterpret_cast<const unsigned char*>(m_utf8.getString());
    const auto* given = reinterpret_cast<const unsigned char*>(str);
    // The byte lengths must match before the ASCII-only fold is applied byte by byte.
    if (m_utf8.getSize() != std::strlen(str)) return false;
    for (uint32_t i = 0; i < m_utf8.getSize(); ++i) {
        if (!isAsciiLetterOrByteEqual(own[i], given[i])) return false;
    }
    return true;
}

bool XString::equalsIgnoreCaseAnsi(const char* str) {
    // Returns false whenever this text has characters the ANSI page cannot hold.
    if (!ensureAnsi()) return false;
    return m_ansi.equalsIgnoreCase(str ? str : "");
}

bool XString::beginsWithUtf8(const char* str, bool noCase) {
    str = skipUtf8Mark(str);
    if (!str) return false;
    ensureUtf8();
    return noCase ? m_utf8.beginsWithNoCase(str) : m_utf8.beginsWith(str);
}

bool XString::containsSubstringUtf8(const char* str) {
    str = skipUtf8Mark(str);
    if (!str) return false;
    ensureUtf8();
    return m_utf8.containsSubstring(str);
}

bool XString::containsSubstringNoCaseAnsi(const char* str) {
    if (!str) return false;
    ensureAnsi();
    return m_ansi.containsSubstringNoCase(str);
}

bool XString::containsSubstringNoCaseUtf8(const char* str) {
    if (!str) return false;
    XString ansi;
    ansi.setFromUtf8(str);
    // The comparison runs in the ANSI page, with the needle converted through a temporary XString.
    return containsSubstringNoCaseAnsi(ansi.getAnsi());
}

// Returns a UTF-16 unit index, not a byte offset: in "héllo", "llo" is found at 2. An empty needle
// is found at 0.
int32_t XString::indexOfUtf8(const char* str) {
    if (!str) return -1;
    XString needle;
    needle.setFromUtf8(str);
    const char16_t* haystack = getUtf16();
    const char16_t* needleUnits = needle.getUtf16();
    const std::u16string_view haystackText(haystack, wideBytesWithoutTerminator() / 2);
    const std::u16string_view needleText(needleUnits, needle.wideBytesWithoutTerminator() / 2);
    const size_t at = haystackText.find(needleText);
    return at == std::u16string_view::npos ? -1 : static_cast<int32_t>(at);
}

// ---- Editing -----------------------------------------------------------------------

uint32_t XString::trimWhitespace() {
    // An ANSI-only text is trimmed in place. The flags change only when something was removed, so
    // an untouched text keeps all its forms.
    if (!m_utf8Valid && m_ansiValid) {
        const uint32_t removed = m_ansi.trimWhitespace();
        if (removed) keepOnly(false, true, false);
        return removed;
    }
    ensureUtf8();
    const uint32_t removed = m_utf8.trimWhitespace();
    if (removed) keepOnly(true, false, false);
    return removed;
}

bool XString::replaceFirstUtf8(const char* str, const char* with) {
    ensureUtf8();
    if (!m_utf8.replaceFirst(str, with)) return false;
    keepOnly(true, false, false);
    return true;
}

bool XString::replaceLastUtf8(const char* str, const char* with) {
    ensureUtf8();
    if (!m_utf8.replaceLast(str, with)) return false;
    keepOnly(true, false, false);
    return true;
}

void XString::toLowerCase() {
    // On the pages isWesternPage lists, the ANSI form is edited in place. Otherwise the UTF-16
    // form is case-mapped and becomes the only valid form.
    if (m_ansiValid && isWesternPage(Psdk::getAnsiCodePage())) {
        m_ansi.toLowerCase();
        keepOnly(false, true, false);
        return;
    }
    ensureWide(true);
    m_wide.utf16ToLower();
    keepOnly(false, false, true);
}

void XString::toUpperCase() {
    if (m_ansiValid && isWesternPage(Psdk::getAnsiCodePage())) {
        m_ansi.toUpperCase();
        keepOnly(false, true, false);
        return;
    }
    ensureWide(true);
    m_wide.utf16ToUpper();
    keepOnly(false, false, true);
}

// Converts one ANSI byte to its UTF-16 unit. A '\0' gives an empty text and so returns false.
bool XString::wideUnitOfAnsiChar(char ch, uint16_t& unit) {
    const char text[2] = {ch, '\0'};
    XString single;
    single.appendAnsi(text);
    const char16_t* units = single.getUtf16();
    unit = static_cast<uint16_t>(units[0]);
    return unit != 0;
}

void XString::removeCharOccurrences(char ch) {
    // With ANSI valid, the byte is removed there. Otherwise it is mapped to its UTF-16 unit
    // through the ANSI page and removed from the wide form, and a byte that maps to no unit leaves
    // the text unchanged.
    if (m_ansiValid) {
        m_ansi.removeCharOccurrences(ch);
        keepOnly(false, true, false);
        return;
    }
    uint16_t unit = 0;
    if (!wideUnitOfAnsiChar(ch, unit)) return;
    ensureWide(true);
    m_wide.removeUint16Occurrences(unit);
    keepOnly(false, false, true);
}

void XString::replaceChar(char from, char to) {
    if (m_ansiValid) {
        m_ansi.replaceChar(from, to);
        keepOnly(false, true, false);
        return;
    }
    uint16_t fromUnit = 0, toUnit = 0;
    if (!wideUnitOfAnsiChar(from, fromUnit) || !wideUnitOfAnsiChar(to, toUnit)) return;
    ensureWide(true);
    m_wide.replaceAllUint16(fromUnit, toUnit);
    keepOnly(false, false, true);
}

void XString::truncateAtFirstChar(char ch) {
    if (m_ansiValid) {
        if (m_ansi.truncateAtFirstChar(ch)) keepOnly(false, true, false);
        return;
    }
    uint16_t unit = 0;
    if (!wideUnitOfAnsiChar(ch, unit)) return;
    ensureWide(true);
    m_wide.terminateAtUint16(unit);
    keepOnly(false, false, true);
}

// Counts characters with getNumChars and, when the count is odd, prepends "0" in UTF-8, so "123"
// becomes "0123".
void XString::prependZeroIfOdd() {
    if (getNumChars() % 2 == 0) return;
    ensureUtf8();
    keepOnly(true, false, false);
    m_utf8.prepend("0");
}
