#include "text/Uu.h"

#include <cstring>

#include "foundation/ArrayAlloc.h"
#include "foundation/CStrings.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "text/OutputBlock.h"

namespace {

constexpr uint32_t kBytesPerLine = 45;

// The characters of a line as the readers see them: CR bytes do not count, and the line
// ends at LF or at the end of the text.
bool atLineEnd(const char* p) { return *p == '\0' || *p == '\n'; }
const char* skipCr(const char* p) {
    while (*p == '\r') ++p;
    return p;
}
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool isScanSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The text after the line at p; null when p is null or at the end of the text.
const char* nextLine(const char* p) {
    if (p == nullptr || *p == '\0') return nullptr;
    const char* lf = std::strchr(p, '\n');
    return lf ? lf + 1 : p + std::strlen(p);
}

// The first line from p that begins with "begin " (ASCII letters in any case), or null.
const char* findBeginLine(const char* p) {
    for (; p != nullptr && *p != '\0'; p = nextLine(p)) {
        if (strNEqualsNoCase(skipCr(p), "begin ", 6)) return p;
    }
    return nullptr;
}

// "begin %o %s" as scanf reads it: answers how many of the two fields matched and puts
// the octal number (kept to 32 bits, as scanf stores it) into mode.
int scanBeginLine(const char* line, uint32_t& mode) {
    const char* p = skipCr(line);
    for (const char* literal = "begin"; *literal; ++literal) {
        if (*p != *literal) return 0;
        p = skipCr(p + 1);
    }
    while (!atLineEnd(p) && isScanSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '7') return 0;
    uint64_t value = 0;
    for (; *p >= '0' && *p <= '7'; ++p) value = value < (uint64_t(1) << 40) ? value * 8 + uint64_t(*p - '0') : value;
    mode = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(value);
    if (negative) mode = 0u - mode;
    while (!atLineEnd(p) && isScanSpace(*p)) ++p;
    return atLineEnd(p) ? 1 : 2;
}

// The first space of the line's rest, or, when it has none, its first tab.
const char* findSeparator(const char* p) {
    for (const char* q = p; !atLineEnd(q); ++q) {
        if (*q == ' ') return q;
    }
    for (const char* q = p; !atLineEnd(q); ++q) {
        if (*q == '\t') return q;
    }
    return nullptr;
}

// The name of a begin line: what follows the word "begin", blanks, the mode and blanks.
bool readBeginName(const char* line, StringBuffer& name) {
    const char* p = findSeparator(line);
    if (p == nullptr) return false;
    while (isBlank(*p)) ++p;
    p = findSeparator(p);
    if (p == nullptr) return false;
    while (isBlank(*p)) ++p;
    const char* start = p;
    for (; !atLineEnd(p); ++p) {
        if (*p == '\r') {
            name.appendN(start, uint32_t(p - start));
            start = p + 1;
        }
    }
    return name.appendN(start, uint32_t(p - start));
}

uint8_t sixBits(char c) { return uint8_t((uint8_t(c) - 32) & 63); }

// Decodes the data lines from p; answers where decoding stopped (the closing line, or the
// end of the text). A line shorter than its length says reads on into what follows it;
// characters past the end of the text count as 0 and end the decoding.
const char* decodeDataLines(const char* p, DataBuffer& out) {
    OutputBlock<uint8_t, 200> sink(out);   // decoded bytes go to out in blocks
    while (p != nullptr && *p != '\0') {
        uint32_t n = sixBits(*p);
        if (n == 0) break;
        if (std::strncmp(p, "end", 3) == 0) break;
        const char* q = p + 1;
        bool textEnded = false;
        while (n > 0 && !textEnded) {
            uint8_t c[4];
            for (uint8_t& value : c) {
                textEnded = textEnded || *q == '\0';
                value = textEnded ? 0 : sixBits(*q++);
            }
            const uint8_t bytes[3] = {uint8_t(c[0] << 2 | c[1] >> 4), uint8_t(c[1] << 4 | c[2] >> 2),
                                      uint8_t(c[2] << 6 | c[3])};
            const uint32_t take = n < 3 ? n : 3;
            for (uint32_t k = 0; k < take; ++k) sink.put(bytes[k]);
            n -= take;
        }
        if (textEnded) return q;
        p = nextLine(p);
    }
    return p;
}

char encodeSix(uint32_t value, bool first) {
    if (value == 0) return first ? ' ' : '`';
    return char(32 + value);
}

}  // namespace

bool Uu::encode(const DataBuffer& in, const char* mode, const char* name, StringBuffer& out) {
    const uint32_t size = in.getSize();
    if (size == 0 || in.getData() == nullptr) return true;
    StringBuffer modeText(mode ? mode : "");
    StringBuffer nameText(name ? name : "");
    modeText.trimWhitespace();
    nameText.trimWhitespace();
    bool ok = out.append("begin ") && out.append(modeText.getSize() ? modeText.getString() : "644") &&
              out.appendChar(' ') && out.append(nameText.getSize() ? nameText.getString() : "file.dat") &&
              out.appendChar2('\r', '\n');
    if (!ok) return false;

    const uint8_t* bytes = in.getData();
    char line[1 + 4 * (kBytesPerLine / 3) + 2];
    for (uint32_t done = 0; done < size && ok;) {
        const uint32_t n = size - done < kBytesPerLine ? size - done : kBytesPerLine;
        uint32_t used = 0;
        line[used++] = char(32 + n);
        for (uint32_t i = 0; i < n; i += 3) {
            const uint32_t b0 = bytes[done + i];
            const uint32_t b1 = i + 1 < n ? bytes[done + i + 1] : 0;
            const uint32_t b2 = i + 2 < n ? bytes[done + i + 2] : 0;
            line[used++] = encodeSix(b0 >> 2, true);
            line[used++] = encodeSix(((b0 << 4) | (b1 >> 4)) & 63, false);
            line[used++] = encodeSix(((b1 << 2) | (b2 >> 6)) & 63, false);
            line[used++] = encodeSix(b2 & 63, false);
        }
        line[used++] = '\r';
        line[used++] = '\n';
        ok = out.appendN(line, used);
        done += n;
    }
    if (ok && out.lastChar() != '\n') ok = out.appendChar2('\r', '\n');
    return ok && out.append("`\r\nend\r\n");
}

bool Uu::decodeText(const char* text, bool findBegin, DataBuffer& out) {
    m_fileName.clear();
    if (text == nullptr) return false;
    const char* data = text;
    if (findBegin) {
        const char* line = findBeginLine(text);
        uint32_t mode = 0;
        if (line == nullptr || scanBeginLine(line, mode) != 2) return false;
        StringBuffer name;
        if (readBeginName(line, name)) m_fileName.takeFrom(name);
        data = nextLine(line);
    }
    decodeDataLines(data, out);
    return true;
}

namespace {

// decodeOne's work; answers where the file's data ended (null when there was no file).
const char* decodeOneFile(const char* text, DataBuffer& out, StringBuffer& mode, StringBuffer& name) {
    mode.clear();
    name.clear();
    const char* line = findBeginLine(text);
    uint32_t modeValue = 0;
    if (line == nullptr || scanBeginLine(line, modeValue) < 1) return nullptr;
    if (!readBeginName(line, name)) {
        name.clear();
        return nullptr;
    }
    char octal[16];
    uint32_t used = sizeof octal - 1;
    octal[used] = '\0';
    do {
        octal[--used] = char('0' + (modeValue & 7));
        modeValue >>= 3;
    } while (modeValue != 0);
    mode.append(octal + used);
    return decodeDataLines(nextLine(line), out);
}

}  // namespace

bool Uu::decodeOne(const char* text, DataBuffer& out, StringBuffer& mode, StringBuffer& name) {
    return decodeOneFile(text, out, mode, name) != nullptr;
}

int32_t Uu::decodeAll(const char* text, ExtPtrArray& files, ExtPtrArray& names) {
    if (text == nullptr) return 0;
    StringBuffer mode;
    int32_t count = 0;
    // A "begin " inside a decoded file's begin line or data is part of that file, not a
    // file of its own: decoding it again would multiply the output.
    const char* decodedUpTo = text;
    const char* end = text + std::strlen(text);
    for (const char* marker = memFindStr(text, uint32_t(end - text), "begin "); marker != nullptr;
         marker = memFindStr(marker + 1, uint32_t(end - marker - 1), "begin ")) {
        if (marker < decodedUpTo) continue;
        DataBuffer* bytes = DataBuffer::createNewObject();
        StringBuffer* name = StringBuffer::createNew();
        if (bytes == nullptr || name == nullptr) {
            delete bytes;
            delete name;
            break;
        }
        const char* fileEnd = decodeOneFile(marker, *bytes, mode, *name);
        if (fileEnd != nullptr && files.appendPtr(bytes)) {
            if (!names.appendPtr(name)) {
                files.pop();
                delete bytes;
                delete name;
                break;
            }
            ++count;
            decodedUpTo = fileEnd;
        } else {
            delete bytes;
            delete name;
        }
    }
    return count;
}

int32_t Uu::decodeAllFromBuffer(DataBuffer& text, ExtPtrArray& files, ExtPtrArray& names) {
    if (!text.appendChar(0)) return 0;
    const int32_t count = decodeAll(reinterpret_cast<const char*>(text.getData()), files, names);
    text.shorten(1);
    return count;
}
