#pragma once
// The SSH-2 data types (byte, boolean, uint32, string, mpint, name-list), big-endian on
// the wire. Writers append to a payload under construction and fail only when the
// buffer cannot grow. Message readers take a received payload and a read index that
// each success advances; on failure the output is empty or zero and the index means
// nothing. Text strings are refused above 65,000 bytes, binary strings above
// 99,000,000. Blob readers walk a cursor (pointer, bytes remaining) over a host-key or
// signature blob and never read past what remains. New numbers belong to the caller
// (bnFree). No state; any thread.
#include <cstdint>

class DataBuffer;
class ExtPtrArray;
class LogBase;
class StringBuffer;
class XString;
struct WordBigNum;

namespace SshMessage {

constexpr uint32_t kMaxTextString = 65000;
constexpr uint32_t kMaxBinaryString = 99000000;
constexpr uint32_t kNoMessage = 999999;

bool packBool(bool flag, DataBuffer& out);
bool packUint32(uint32_t value, DataBuffer& out);
bool packBignum(const WordBigNum* n, DataBuffer& out);   // null is written like zero
bool packString(const char* text, DataBuffer& out);      // null counts as empty
bool packStringSb(const StringBuffer& text, DataBuffer& out);
bool packBinaryString(const DataBuffer& bytes, DataBuffer& out);
bool packBytes(const void* bytes, uint32_t count, DataBuffer& out);

bool parseByte(const DataBuffer& msg, uint32_t& index, unsigned char& out);
bool parseBool(const DataBuffer& msg, uint32_t& index, bool& out);
bool parseUint32(const DataBuffer& msg, uint32_t& index, uint32_t& out);
bool parseBytes(const DataBuffer& msg, uint32_t& index, uint32_t count, DataBuffer& out);
bool parseString(const DataBuffer& msg, uint32_t& index, StringBuffer& out);
bool parseStringX(const DataBuffer& msg, uint32_t& index, XString& out);
// Appends; each failure is logged ("Error 1 .. 4 parsing binary string").
bool parseBinaryString(const DataBuffer& msg, uint32_t& index, DataBuffer& out, LogBase& log);
bool parseBignum(const DataBuffer& msg, uint32_t& index, WordBigNum*& out, LogBase& log);
// Split at commas; the raw text is kept too. An empty string gives an empty list.
bool parseNameList(const DataBuffer& msg, uint32_t& index, ExtPtrArray& names, StringBuffer& raw);

uint32_t msgType(const DataBuffer& msg);           // kNoMessage for an empty payload
int64_t recipientChannel(const DataBuffer& msg);   // -1 unless a channel message (91..100) carries one

// Blob readers: a null pointer (or number) when the value is missing.
const unsigned char* parseStringAt(const unsigned char*& cursor, uint32_t& remaining, uint32_t& length);
WordBigNum* parseBignumAt(const unsigned char*& cursor, uint32_t& remaining);
WordBigNum* parsePositiveBignumAt(const unsigned char*& cursor, uint32_t& remaining);
WordBigNum* parseRawBignumAt(const unsigned char*& cursor, uint32_t& remaining, uint32_t count);

}  // namespace SshMessage
