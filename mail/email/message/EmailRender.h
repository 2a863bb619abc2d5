#pragma once
// Writes an e-mail tree as MIME text. Header fields are encoded for the root's charset;
// leaf bodies go from the internal UTF-8 to the part's charset and then to its transfer
// encoding; multiparts write their sub-parts between boundary lines, without preamble or
// epilogue. Rendering labels unlabelled 8-bit text bodies and drops a Content-Transfer-
// Encoding from multipart/alternative parts, so it changes the tree it writes.
#include <cstdint>

class DataBuffer;
class Email2;
class LogBase;
class StringBuffer;

// Fields whose name begins with skipPrefix (any case) are left out; contentHeadersOnly
// keeps only the Content- fields of the top part. Returns true.
bool assembleMimeBody(Email2* part, Email2* root, StringBuffer& out, const char* skipPrefix, LogBase& log,
                      int32_t depth, bool contentHeadersOnly, bool verbose);
bool getEncodedBody(Email2* part, StringBuffer& out, LogBase& log, bool isAttachment);
// Well-formed UTF-8 holding at least one multi-byte sequence; latin1Only tells whether
// every character of it fits ISO-8859-1.
bool isMultiByteUtf8(const DataBuffer& body, bool& latin1Only);
