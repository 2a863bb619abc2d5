#pragma once
// MIME text into a tree of entities. Damaged mail is taken as a reader would take it:
// the end of the header is found through CR/LF mixtures, boundaries through three
// fallbacks, and every text leaf is decoded from its transfer encoding and converted to
// UTF-8 from its declared or detected charset. Multiparts nested deeper than
// kMaxMimeDepth keep their body whole. Fails only for a null text and for a text of
// more than 20,000,000 bytes that has no end of header.
#include <cstdint>

class DataBuffer;
class LogBase;
class MimeMessage2;
class StringBuffer;
class _tvCharset;

constexpr int kMaxMimeDepth = 64;

// repairLineEndings: look for bare-LF header ends and convert line endings (text input).
// charsetClue: the first real charset met in a leaf, shared by the whole load, helps
// read 8-bit headers of later entities. isUtf8: the text is known to be UTF-8.
bool loadMimeComplete(MimeMessage2& entity, const char* text, uint32_t length, bool repairLineEndings,
                      StringBuffer& charsetClue, LogBase& log, bool isUtf8);
void loadMimeFromText(MimeMessage2& entity, const StringBuffer& text, LogBase& log, bool isUtf8);
bool loadMimeFromBytes(MimeMessage2& entity, const DataBuffer& bytes, LogBase& log);

// A body stored as it stands; a text body is converted to UTF-8 from the charset, or
// from what its bytes show when the charset says nothing.
void setBodyBytes(MimeMessage2& entity, const void* bytes, uint32_t length, const _tvCharset& charset, bool isText,
                  LogBase& log);
