#pragma once
// The attributes of an XML element: name/value pairs of raw bytes in insertion order,
// packed back to back into one string with their lengths kept alongside. Names are
// never empty; values may be. Storage comes with the first addition.
#include <cstdint>

class ExtIntArray;
class StringBuffer;

class AttributeSet {
public:
    AttributeSet() = default;
    ~AttributeSet();
    AttributeSet(const AttributeSet&) = delete;
    AttributeSet& operator=(const AttributeSet&) = delete;
    static AttributeSet* createNewObject();   // null when memory runs out

    void setNoDuplicates(bool on) { m_noDuplicates = on; }      // a new one replaces the earlier ones
    void setLowercaseNames(bool on) { m_lowercaseNames = on; }  // names stored lower-cased

    // A null or empty name adds nothing; a null value counts as empty.
    void addAttribute(const char* name, uint32_t nameLength, const char* value, uint32_t valueLength);
    bool addAttributeSb(StringBuffer& name, const char* value, uint32_t valueLength);   // false: no storage

    bool getAttrValue(const char* name, StringBuffer& out) const;   // out emptied first
    bool hasAttribute(const char* name) const;
    bool hasAttrWithValue(const char* name, const char* value) const;
    bool hasAttrWithValueMatch(const char* name, const char* pattern) const;   // '*' wildcards, case-sensitive
    int32_t getNumAttributes() const;
    // " name="value"" for every pair, the value's XML special characters escaped and its
    // tabs, CRs and LFs written as character references.
    void appendAttributesXml(StringBuffer& out) const;
    bool removeAttribute(const char* name);   // the first of that name
    void removeAllNamed(const char* name);

private:
    // Calls visit(index, valueOffset, valueLength) for each attribute named name until it answers true.
    template <typename Visit>
    bool forEachNamed(const char* name, Visit visit) const;

    bool m_noDuplicates = false;
    bool m_lowercaseNames = false;
    ExtIntArray* m_lengths = nullptr;
    StringBuffer* m_text = nullptr;
};
