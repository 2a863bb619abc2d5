#pragma once
// The library's byte-to-text codings: Base64 (RFC 4648 standard alphabet, with or
// without line breaks, and the URL-safe alphabet), Base32, quoted-printable (RFC 2045)
// and the "Q" coding of RFC 2047. Every operation appends to a destination the caller
// owns (decodeBase64 and decodeModBase64 replace it), or returns a NUL-terminated
// block from newCharArray that the caller frees with freeByteArray. Decoders never
// reject input: Base64 skips characters outside its alphabet and stops at "=" or a
// zero byte; Base32 takes characters at face value; quoted-printable and Q copy what
// they cannot decode. Missing input (null or length 0) is never an error.
#include <cstdint>

class DataBuffer;
class LogBase;
class Output;
class ProgressMonitor;
class StringBuffer;

class ContentCoding {
public:
    ContentCoding() = default;
    virtual ~ContentCoding() = default;

    // Target length of encoded lines (encodeBase64, encodeQuotedPrintable); at least 10.
    void setLineLength(uint32_t n) { m_lineLength = n > 10 ? n : 10; }
    uint32_t lineLength() const { return m_lineLength; }

    // When set, the Q coding of encoded words also writes "," as "=2C".
    bool escapeCommas = false;

    // Base64 with CR LF after every line of the smallest multiple of 4 characters not
    // below the line length, and a CR LF at the end (an empty line when the last group
    // completed a line).
    bool encodeBase64(const void* bytes, uint32_t length, StringBuffer& out) const;
    // The same text written to an Output; false as soon as a write fails.
    bool encodeBase64ToOutput(const void* bytes, uint32_t length, Output& out, ProgressMonitor* monitor,
                              LogBase& log) const;
    static bool encodeBase64NoCrLf(const void* bytes, uint32_t length, StringBuffer& out);
    static bool encodeModBase64(const void* bytes, uint32_t length, StringBuffer& out);   // URL-safe, "=" padded
    static char* encodeBase64ToHeap(const void* bytes, uint32_t length, uint32_t& outLength);

    // Replace out's contents with the decoded bytes; false, out unchanged, when the work
    // block cannot be allocated. A caller that appends decodes with decodeBase64ToBytes.
    static bool decodeBase64(const char* text, uint32_t length, DataBuffer& out);
    static bool decodeModBase64(const char* text, uint32_t length, DataBuffer& out);
    static unsigned char* decodeBase64ToBytes(const char* text, uint32_t length, uint32_t& outLength);
    static bool decodeBase64ToSb(StringBuffer& out, const char* text);   // appends

    static bool encodeBase32(const void* bytes, uint32_t length, StringBuffer& out);
    // Complete groups of eight characters only; appends.
    static bool decodeBase32(const char* text, uint32_t length, DataBuffer& out);

    // Soft breaks keep lines within the line length; "." and the "F" of "From " at the
    // start of a line, blanks before a line end, lone CR and LF are encoded.
    bool encodeQuotedPrintable(const void* bytes, uint32_t length, StringBuffer& out) const;
    // The same text written to an Output; false as soon as a write fails.
    bool encodeQuotedPrintableToOutput(const void* bytes, uint32_t length, Output& out, ProgressMonitor* monitor,
                                       LogBase& log) const;
    // Appends; LF line ends become CR LF. False for no text or an empty one.
    static bool decodeQuotedPrintable(const char* text, uint32_t length, DataBuffer& out);

    // The Q coding of RFC 2047 as a heap block; null when an argument is missing.
    static char* qEncode(const void* text, uint32_t length, uint32_t* outLength);
    static char* qEncodeEscapingCommas(const void* text, uint32_t length, uint32_t* outLength);
    // Length 0: up to the NUL. outLength may be null.
    static unsigned char* qDecode(const char* text, uint32_t length, uint32_t* outLength);

    // RFC 2047 encoded words. One word: nothing for no bytes; a missing charset name
    // makes no B word and a "utf-8" Q word.
    static void encodeRfc2047B(const void* bytes, uint32_t length, const char* charset, StringBuffer& out);
    void encodeRfc2047Q(const void* bytes, uint32_t length, const char* charset, StringBuffer& out) const;
    // A value in a code page (0: UTF-8) as words: up to 60 bytes one word, longer ones
    // cut after 30 UTF-16 units and then at the next space, the words joined by CR LF TAB.
    // Blank values are appended as they are; encodeBWords also leaves text that needs no
    // encoding as it is.
    void encodeQWords(const void* bytes, uint32_t length, int codePage, const char* charset, StringBuffer& out) const;
    void encodeBWords(const void* bytes, uint32_t length, int codePage, const char* charset, StringBuffer& out) const;
    // One word, B for the charsets of East Asian and Arabic-script mail, Q otherwise; a
    // value that is already encoded is appended as it is.
    void encodeRfc2047Word(const void* bytes, uint32_t length, const char* charset, StringBuffer& out) const;

    // Header values back to UTF-8: the white space between two encoded words goes, the
    // blanks before and after plain text stay (except at the start of the value). A
    // malformed word ends decoding with what came before it. Unknown charsets keep
    // their bytes ("invalidBCharset"/"invalidQCharset" under the log's MIME detail).
    static void decodeRfc2047(StringBuffer& value, LogBase& log);
    // The bytes of the words and runs, unconverted, appended; value is unchanged.
    static void decodeRfc2047Raw(const StringBuffer& value, DataBuffer& out);
    // As decodeRfc2047, with every comma inside a word written as "_COMMA_".
    static void decodeRfc2047MarkCommas(StringBuffer& value, LogBase& log, bool& commaFound);
    // RFC 2231: "charset''percent-text" or a plain (percent-)text in the given charset
    // (null: "utf-8"), appended to out in UTF-8; valueCharset gets the value's own
    // charset name, lower case, or stays empty.
    static void decodeRfc2231Value(const StringBuffer& value, const char* charset, StringBuffer& out,
                                   StringBuffer& valueCharset);

private:
    template <typename Sink>
    bool encodeBase64Lines(const void* bytes, uint32_t length, Sink& sink) const;
    template <typename Sink>
    bool encodeQuotedPrintableLines(const void* bytes, uint32_t length, Sink& sink) const;

    uint32_t m_lineLength = 76;
};
