#pragma once
// The implementation of the public string array: an owning list of strings under the
// object's lock. Strings are normalised as they are stored (optionally trimmed, line
// ends made CR LF or LF); with unique set, a hash map counts every string and, with
// rejectDuplicates, keeps a string already present out. Serialize writes the strings
// as comma-separated Base64; AppendSerialized reads that form back.
#include <cstdint>
#include "foundation/ClsBase.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/TarnvikCritSec.h"

class HashMap;
class LogBase;
class StringBuffer;
class XString;

class StringConsumer {
public:
    virtual ~StringConsumer() = default;
    virtual void consume() {}
};

class ClsStringArray : public StringConsumer, public TarnvikCritSec, public ClsBase {
public:
    ClsStringArray();
    ~ClsStringArray() override;

    int32_t get_Count();
    bool appendUtf8(const char* str);
    bool appendUtf8N(const char* bytes, uint32_t n);
    bool appendSb(StringBuffer* sb);   // owned from now on (deleted when kept out)
    void prepareString(StringBuffer& sb);
    bool checkDuplicate(const StringBuffer& sb);   // true: the string is to be kept out
    bool ensureHashMap();
    bool GetString(int32_t i, XString& out);       // a public method: logs its call
    bool getStringAt(int32_t i, XString& out);
    bool Clear();
    void removeAllStrings() override;
    bool appendLines(const StringBuffer& text);
    bool appendAnsiText(const StringBuffer& text);
    bool LoadFromFile(const char* pathUtf8, LogBase& log);
    bool Serialize(StringBuffer& out);
    bool AppendSerialized(const StringBuffer& text);

    bool unique = true;
    bool rejectDuplicates = false;
    bool trimStrings = false;
    bool crlfLineEnds = true;

private:
    void deleteStrings();

    ExtPtrArray m_strings;
    HashMap* m_seen = nullptr;
};
