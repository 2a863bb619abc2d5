/*
 * Converts the 8-bit text of an RTF document to UTF-16 by Windows code page, with two paths.
 * Single-byte pages go through a 256-entry table per page, built once from iconv and then kept for
 * the whole process under a mutex. Double-byte pages and UTF-8 go through an iconv converter that
 * each CodePageText opens per page on first use and closes in its destructor. windows1252Byte
 * reads the same cached 1252 table in reverse.
 */
#include "platform/richtext/CodePageText.h"

#include "platform/richtext/SymbolFont.h"

#include <QByteArray>
#include <array>
#include <cerrno>
#include <iconv.h>
#include <mutex>

namespace rtf {

int codePageOfCharset(int charset) {
    switch (charset) {
    case 0: return 1252;
    case 2: return kSymbolCodePage;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 0;
    }
}

namespace {

constexpr char16_t kReplacement = u'\uFFFD';

// UTF-8 counts here because its characters span several bytes and cannot be looked up one byte at
// a time.
bool isDoubleByte(int codePage) {
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 ||
           codePage == kUtf8CodePage;
}

QByteArray iconvName(int codePage) {
    if (codePage == kUtf8CodePage) return "UTF-8";
    return "CP" + QByteArray::number(codePage);
}

using ByteTable = std::array<char16_t, 256>;

// Built once per page. Bytes the page leaves undefined (0x81 in 1252) keep
// their Latin-1 value, as Windows' own conversion does.
ByteTable buildTable(int codePage) {
    ByteTable table;
    for (int b = 0; b < 256; ++b) table[b] = char16_t(b);
    if (codePage == kSymbolCodePage) {
        // Bytes below 0x20 keep their own value, so control characters survive in Symbol text.
        for (int b = 0x20; b < 256; ++b) table[b] = char16_t(kSymbolBase + b);
        return table;
    }
    iconv_t cd = iconv_open("UTF-16LE", iconvName(codePage).constData());
    // If iconv knows neither the page nor CP1252, the identity table is returned as it is.
    if (cd == iconv_t(-1)) cd = iconv_open("UTF-16LE", "CP1252");
    if (cd == iconv_t(-1)) return table;
    // The lower half keeps its identity value, and only bytes from 0x80 up are asked of iconv.
    for (int b = 0x80; b < 256; ++b) {
        char in = char(b);
        unsigned char out[4];
        char* inPtr = &in;
        char* outPtr = reinterpret_cast<char*>(out);
        size_t inLeft = 1, outLeft = sizeof out;
        // The state is reset for each byte so nothing one byte leaves pending reaches the next. Of
        // the 4-byte buffer, exactly one UTF-16 unit leaves outLeft at 2. Output that is empty or
        // longer keeps the byte's Latin-1 value.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // 1255 holds a base letter back for a combining mark: ask for it explicitly.
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != size_t(-1) &&
            iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != size_t(-1) && outLeft == 2)
            table[b] = char16_t(out[0] | (out[1] << 8));
    }
    iconv_close(cd);
    return table;
}

// The returned reference stays valid after later pages are added, since std::map never moves its
// entries. A table is built while the lock is held, so two threads cannot build the same page.
const ByteTable& tableFor(int codePage) {
    static std::mutex lock;
    static std::map<int, ByteTable> tables;
    std::lock_guard guard(lock);
    auto found = tables.find(codePage);
    if (found == tables.end()) found = tables.emplace(codePage, buildTable(codePage)).first;
    return found->second;
}

}  // namespace

// The reverse map holds only the characters that the table gives for bytes 0x80 to 0x9F. A byte
// the page leaves undefined maps to itself, so its own value finds it.
int windows1252Byte(char16_t c) {
    if (c < 0x80) return c;
    if (c >= 0xA0 && c <= 0xFF) return c;   // 1252 is Latin-1 above 0x9F
    static const std::map<char16_t, int> upper = [] {
        std::map<char16_t, int> bytes;
        const ByteTable& table = tableFor(1252);
        for (int b = 0x80; b < 0xA0; ++b) bytes.emplace(table[b], b);
        return bytes;
    }();
    auto found = upper.find(c);
    return found == upper.end() ? -1 : found->second;
}

// A page whose converter failed to open is stored as nullptr, and there is nothing to close for
// it.
CodePageText::~CodePageText() {
    for (auto& [page, cd] : converters_)
        if (cd != nullptr) iconv_close(static_cast<iconv_t>(cd));
}

void CodePageText::append(int codePage, const char* bytes, qsizetype count, QString& out) {
    if (count <= 0) return;
    if (isDoubleByte(codePage)) {
        appendThroughIconv(codePage, bytes, count, out);
        return;
    }
    // Two tables cover nearly every document: keep the last one at hand.
    thread_local int lastPage = -1;
    thread_local const ByteTable* last = nullptr;
    // The pointer kept in last stays valid because tableFor never erases or moves a table.
    if (codePage != lastPage) {
        last = &tableFor(codePage);
        lastPage = codePage;
    }
    // Casting to unsigned char makes bytes above 0x7F index 128 to 255 instead of going negative.
    for (qsizetype i = 0; i < count; ++i) out += QChar((*last)[static_cast<unsigned char>(bytes[i])]);
}

void CodePageText::appendThroughIconv(int codePage, const char* bytes, qsizetype count, QString& out) {
    // A failed open stays stored as nullptr, so it is not retried and the bytes pass through as
    // Latin-1.
    auto [slot, inserted] = converters_.try_emplace(codePage, nullptr);
    if (inserted) {
        iconv_t cd = iconv_open("UTF-16LE", iconvName(codePage).constData());
        slot->second = cd == iconv_t(-1) ? nullptr : cd;
    }
    if (slot->second == nullptr) {
        for (qsizetype i = 0; i < count; ++i) out += QChar(static_cast<unsigned char>(bytes[i]));
        return;
    }
    auto cd = static_cast<iconv_t>(slot->second);
    // The reset drops any partial sequence left over from an earlier call.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes);
    size_t inLeft = size_t(count);
    char16_t buffer[512];
    while (inLeft > 0) {
        char* outPtr = reinterpret_cast<char*>(buffer);
        size_t outLeft = sizeof buffer;
        size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // iconv has already written up to where it stopped, so this is appended first. For
        // example, outLeft 1000 of 1024 means 12 bytes, which is 6 units. E2BIG means the buffer
        // filled up, and the loop goes on with the rest of the input.
        out.append(reinterpret_cast<const QChar*>(buffer), qsizetype((sizeof buffer - outLeft) / 2));
        if (result != size_t(-1)) break;
        if (errno == E2BIG) continue;
        // An invalid byte, or a lead byte with nothing after it: mark it and go on.
        out += QChar(kReplacement);
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
}

}  // namespace rtf
