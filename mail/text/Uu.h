#pragma once
// Uuencoded text: "begin <mode> <name>", data lines of at most 45 bytes (a length
// character, then four characters for every started three bytes), a line holding one
// grave accent and "end", every line ending in CR LF. Readers take any character c as
// (c - 32) AND 63, so a space and a grave accent both mean 0, and decode whatever
// follows the begin line without complaint. Nothing here clears its output first.
#include <cstdint>

#include "foundation/StringBuffer.h"

class DataBuffer;
class ExtPtrArray;

class Uu {
public:
    Uu() = default;
    virtual ~Uu() = default;
    Uu(const Uu&) = delete;
    Uu& operator=(const Uu&) = delete;

    // Mode and name are trimmed; empty or null ones become "644" and "file.dat". An empty
    // input appends nothing. False when memory ran out on the way.
    bool encode(const DataBuffer& in, const char* mode, const char* name, StringBuffer& out);

    // Decodes from the line after a "begin <octal> <word>" line when findBegin is set (false
    // without one; the name it gives is kept in fileName()), else from the first line.
    bool decodeText(const char* text, bool findBegin, DataBuffer& out);
    bool decodeSb(const StringBuffer& text, DataBuffer& out) { return decodeText(text.getString(), true, out); }
    // The first file: its mode written again in octal ("0644" gives "644") and its name;
    // false without a begin line, or when the line holds no mode or no name.
    bool decodeOne(const char* text, DataBuffer& out, StringBuffer& mode, StringBuffer& name);
    // Every file of the text, also where "begin " starts inside a line: a new DataBuffer
    // and a new StringBuffer (its name) appended to the arrays per file, in order; the
    // caller owns them. Answers the number of files.
    int32_t decodeAll(const char* text, ExtPtrArray& files, ExtPtrArray& names);
    // The same over a buffer's bytes; the buffer is changed during the call.
    int32_t decodeAllFromBuffer(DataBuffer& text, ExtPtrArray& files, ExtPtrArray& names);

    const StringBuffer& fileName() const { return m_fileName; }

private:
    StringBuffer m_fileName;
};
