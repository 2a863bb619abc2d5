// Hostile bytes through the conversion engine, the mail encodings and the table-text
// decoder. The first two bytes choose the source and target pages.
#include <cstdint>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "text/CodePageTables.h"
#include "text/EncodingConvert.h"
#include "text/UrlEncoding.h"
#include "text/Utf7.h"

namespace {
constexpr int kPages[] = {0,     1200,  1201,  65001, 65000, 65005, 65006, 50220, 50225,
                          10004, 1252,  1256,  932,   936,   949,   950,   1361,  10001,
                          51932, 51949, 20127, 28591, 37,    12345};
constexpr size_t kPageCount = sizeof kPages / sizeof kPages[0];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int from = kPages[data[0] % kPageCount];
    const int to = kPages[data[1] % kPageCount];
    const uint8_t* text = data + 2;
    const uint32_t count = uint32_t(size - 2);
    LogNull log;

    DataBuffer out;
    EncodingConvert().EncConvert(from, to, text, count, out, log);

    // Whatever UTF-8 goes in, what comes back from UTF-16 survives another round trip
    // (the codec itself: EncConvert would also take a byte-order mark off the front).
    EncodingConvert codec;
    DataBuffer utf16, utf8, utf16Again, utf8Again;
    codec.convertToUnicode(text, count, utf16, log);
    codec.convertFromUnicode(utf16.getData(), utf16.getSize(), utf8, log);
    codec.convertToUnicode(utf8.getData(), utf8.getSize(), utf16Again, log);
    codec.convertFromUnicode(utf16Again.getData(), utf16Again.getSize(), utf8Again, log);
    if (!utf8Again.equals(utf8)) __builtin_trap();

    DataBuffer in, decoded;
    in.append(text, count);
    utf7ToUtf16(in, decoded);

    StringBuffer url;
    url.appendN(reinterpret_cast<const char*>(text), count);
    DataBuffer unescaped;
    urlDecode(url, unescaped);

    // A table text of either kind built from the input.
    HashConvert table;
    table.setBucketCount(31);
    const std::string tableText = std::string(data[0] & 1 ? "x" : "c") +
                                  std::string(reinterpret_cast<const char*>(text), count);
    loadTableText(tableText.c_str(), table, data[1] & 1, log);
    decodeDeltaList(text, count, table, data[1] & 2);
    applyPatchList(text, count, table);
    return 0;
}
