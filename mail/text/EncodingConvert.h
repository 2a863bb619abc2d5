#pragma once
// The library's code-page converter: converts bytes of one Windows code page into
// another and appends them to the output. UTF-16 little-endian (1200) is the pivot
// between two other pages. Input that cannot be converted is dropped and reported by
// a false result; the rest is still converted. Invalid UTF-8 is dropped without making
// the result false. One object serves one conversion job on one thread.
#include <cstdint>

class DataBuffer;
class LogBase;
class StringBuffer;
struct UnicodeLookup;
class HashConvert;

class EncodingConvert {
public:
    EncodingConvert() = default;
    virtual ~EncodingConvert() = default;

    // A page of 0 stands for the other side's; equal pages copy the input unchanged.
    bool EncConvert(int fromCodePage, int toCodePage, const uint8_t* bytes, uint32_t count,
                    DataBuffer& out, LogBase& log);
    bool convertFromAnsi(int toCodePage, const uint8_t* bytes, uint32_t count, DataBuffer& out,
                         LogBase& log);
    bool convertToAnsi(int fromCodePage, const uint8_t* bytes, uint32_t count, DataBuffer& out,
                       LogBase& log);
    // An unknown charset name logs "Unrecognized fromCharset" and fails with no output.
    bool convertFromCharsetName(const char* charset, int toCodePage, const uint8_t* bytes,
                                uint32_t count, DataBuffer& out, LogBase& log);
    bool convertFromCharsetNameSb(const StringBuffer& charset, int toCodePage, const uint8_t* bytes,
                                  uint32_t count, DataBuffer& out, LogBase& log);

    // The worker behind the general routes: byte-order marks, normalisation of the
    // Unicode forms, then a direct conversion or a pivot through UTF-16.
    bool convert_a(int fromCodePage, int toCodePage, const uint8_t* bytes, uint32_t count,
                   DataBuffer& out, LogBase& log);

    // UTF-8 to UTF-16LE (always true: invalid sequences are dropped) and back (false for
    // an odd byte count). Characters above U+FFFF travel as surrogate pairs; a lone
    // surrogate passes as a three-byte sequence.
    bool convertToUnicode(const uint8_t* bytes, uint32_t count, DataBuffer& out, LogBase& log);
    bool convertFromUnicode(const uint8_t* bytes, uint32_t count, DataBuffer& out, LogBase& log);
    // The same two conversions straight into memory the caller provides: room for
    // 2 * count bytes from UTF-8, for 3 * (count / 2) from UTF-16LE (an odd last byte is
    // ignored). Each returns the bytes it wrote.
    static uint32_t utf8ToUtf16Le(const uint8_t* bytes, uint32_t count, uint8_t* out);
    static uint32_t utf16LeToUtf8(const uint8_t* bytes, uint32_t count, uint8_t* out);
    // The character at bytes: its length (1-4) and code point, -1 for an invalid
    // sequence, -2 for one cut off by the end; codePoint is 0 when negative.
    static int decodeUtf8Char(const uint8_t* bytes, uint32_t available, uint32_t& codePoint);

    // Table pages to and from UTF-16LE.
    bool convertToUnicodeHC(int fromCodePage, const uint8_t* bytes, uint32_t count, DataBuffer& out,
                            LogBase& log);
    bool convertFromUnicodeHC(int toCodePage, const uint8_t* bytes, uint32_t count, DataBuffer& out,
                              LogBase& log);
    bool convertToUnicodeByLookup(const UnicodeLookup* table, const uint8_t* bytes, uint32_t count,
                                  DataBuffer& out, LogBase& log);
    bool convertToUnicodeByHash(const HashConvert* table, const uint8_t* bytes, uint32_t count,
                                DataBuffer& out, LogBase& log);
    bool convertFromUnicodeByHash(const HashConvert* table, const uint8_t* bytes, uint32_t count,
                                  DataBuffer& out, LogBase& log);
    // UTF-8 straight into a table page: the same bytes and result as the pivot through
    // UTF-16, in one pass.
    bool convertUtf8ToTablePage(int toCodePage, const uint8_t* bytes, uint32_t count, DataBuffer& out,
                                LogBase& log);
    // A single-byte page straight into UTF-8: the same bytes and result as the pivot
    // through UTF-16 (byte 0x00 writes nothing, an unmapped byte is dropped), in one pass.
    bool convertSingleByteToUtf8(int fromCodePage, const uint8_t* bytes, uint32_t count, DataBuffer& out,
                                 LogBase& log);
};
