#pragma once
// The header of one MIME entity: its fields in order (owned) and the code page it
// decided when it last parsed header text. Parsing takes damaged line ends, guesses the
// code page of raw 8-bit text and converts every field to UTF-8; writing encodes each
// field for a charset. Names compare ASCII case-insensitively.
#include <cstdint>

#include "foundation/ExtPtrArray.h"

class LogBase;
class MimeField;
class StringBuffer;
class _tvCharset;

class MimeHeader {
public:
    MimeHeader();
    virtual ~MimeHeader() = default;
    MimeHeader(const MimeHeader&) = delete;
    MimeHeader& operator=(const MimeHeader&) = delete;

    void clear();
    // Replaces the fields by those of the text, which ends at the first end marker
    // (null: CR LF CR LF) or at a fallback end; knownCodePage (0: guess) is the page of
    // raw 8-bit text, charsetClue a charset seen elsewhere in the message.
    void loadMimeHeaderText(const char* text, uint32_t length, const char* endMarker, int knownCodePage,
                            const StringBuffer& charsetClue, LogBase& log);
    // Appends the header as MIME text without a final line end. Fields whose name begins
    // with leaveOut are left out; contentOnly keeps only the three Content- fields.
    void getMimeHeader(StringBuffer& out, const char* leaveOut, const _tvCharset& charset, bool contentOnly,
                       LogBase& log) const;

    int32_t getNumFields() const { return m_fields.getSize(); }
    MimeField* getFieldAt(int32_t i) const;
    bool getNameAt(int32_t i, StringBuffer& out) const;
    int getDetectedCodePage() const { return m_detectedCodePage; }
    bool hasField(const char* name) const { return findField(name) != nullptr; }
    MimeField* findField(const char* name) const;
    bool getFieldValue(const char* name, StringBuffer& out) const;
    bool getFieldValueN(const char* name, uint32_t n, StringBuffer& out) const;
    // Empties out, then the value of one parameter of the first field named so.
    bool getParamValue(const char* fieldName, const char* paramName, StringBuffer& out, LogBase& log) const;
    bool fieldValueMatches(const char* name, const char* pattern, bool caseInsensitive, LogBase& log) const;

    void appendField(MimeField* field);
    void prependField(MimeField* field);
    void setField(const char* name, const char* value, LogBase& log) { setFieldEx(name, value, false, false, log); }
    // A blank value removes every field of the name unless keepEmpty; an existing field
    // keeps its place and loses later ones of its name; a new one goes first or last.
    void setFieldEx(const char* name, const char* value, bool atStart, bool keepEmpty, LogBase& log);
    void setFieldFrom(const MimeField& field, LogBase& log);
    void mergeFrom(const MimeHeader& other, LogBase& log);
    void copyFrom(const MimeHeader& other, LogBase& log);
    MimeField* findFirstRemoveDuplicates(const char* name);
    void removeField(const char* name, bool all);
    void removeFieldAt(int32_t i);
    void mergeFields(const char* name, LogBase& log);
    void replaceInValues(const char* text, const char* replacement, LogBase& log);

private:
    int decideCodePage(const StringBuffer& header, const char* text, uint32_t length, int knownCodePage,
                       const StringBuffer& charsetClue, LogBase& log) const;
    bool storeField(StringBuffer& fieldText, int codePage, bool last, MimeField*& firstContentType, LogBase& log);

    int m_detectedCodePage = 0;
    ExtPtrArray m_fields;
};

// Appends a parameter value as a quoted string. A double quote inside it is written as
// backslash and quote, so a reader takes the whole value; other values keep their bytes.
void appendQuotedParamValue(StringBuffer& out, const char* value);
