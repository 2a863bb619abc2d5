// Hostile text through the string editing, entity decoding, splitting, the quoted-
// parameter extractor and the scanner. The first byte picks delimiters and scanning
// bytes; the rest is the text. Inputs are exact copies without a terminator, so any
// read past them is caught.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/ParamString.h"
#include "foundation/ParseEngine.h"
#include "foundation/StringBuffer.h"

namespace {

// Requires the pieces to account for every byte of the text up to its first zero byte, one
// separator between each pair: "a,b" split at ',' gives pieces of 1 and 1, total 4, and 4 - 1 = 3
// matches the length. No check is made when there are no pieces.
void splitAndCheck(const StringBuffer& text, char delim, bool quotes, bool escapes) {
    ExtPtrArray pieces;
    text.split(pieces, delim, quotes, escapes);
    uint64_t total = 0;
    for (int32_t i = 0; i < pieces.getSize(); ++i) total += pieces.sbAt(i)->getSize() + 1;
    if (pieces.getSize() && total - 1 != strnlen(text.getString(), text.getSize())) __builtin_trap();
    pieces.removeAllSbs();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte is needed as the delimiter and selector, so an empty input has nothing to
    // run.
    if (size == 0) return 0;
    const char pick = char(data[0]);
    // A vector copy without a terminator, so any read past n bytes is caught.
    const std::vector<char> bytes(data + 1, data + size);
    const auto n = uint32_t(bytes.size());

    StringBuffer decoded;
    StringBuffer::decodeHexEntities(bytes.data(), n, decoded);
    StringBuffer::decodeDecimalEntitiesUtf8(bytes.data(), n, decoded);

    StringBuffer text;
    text.appendN(bytes.data(), n);
    splitAndCheck(text, pick, true, true);
    splitAndCheck(text, ',', true, false);
    ExtPtrArray lines;
    StringBuffer::splitIntoLines(text, lines);
    lines.removeAllSbs();

    StringBuffer name, value, param;
    text.splitNameValue(name, value, true);
    text.getParamValue("charset", param);

    StringBuffer edited;
    edited.appendN(bytes.data(), n);
    edited.encodeXmlEntities();
    // The low three bits of pick choose a value from 0 to 7 for the decoder.
    edited.decodeXmlEntities(uint32_t(pick) & 7);
    edited.toCrlf();
    edited.toLf();
    edited.replaceAll("\r\n", "\n\t");
    edited.collapseWhitespace();
    edited.trimWhitespace();
    // After the chain of edits, the byte just past the contents must still be the terminator.
    if (edited.getString()[edited.getSize()] != '\0') __builtin_trap();

    ParamString params;
    params.setString(text.getString(), pick & 1);

    DataBuffer db;
    db.append(bytes.data(), n);
    ParseEngine engine(&db);
    StringBuffer out;
    engine.captureToCharOutsideQuotes(pick, out);
    engine.captureBalanced('(', ')', 1, out);
    engine.captureUntilAnyOfUnescaped(";,", out);
    engine.seekCharUnless('>', '<');
    engine.captureThroughString("-->", out);
    engine.skipPastString("\r\n");
    while (!engine.atEnd()) engine.nextChar();
    return 0;
}
