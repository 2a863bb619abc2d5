#pragma once
// Objects kept by name in a fixed number of buckets. The bucket of a key is the CRC-32
// of the MD5 of its bytes, modulo the bucket count; keys match byte for byte. The map
// owns its values. A map whose bucket array could not be allocated holds nothing and
// refuses every insertion; one destroyed with a wrong marker leaks rather than touch
// memory it cannot trust.
#include <cstdint>

class NamedObject;
class NonRefCountedObj;
class StringBuffer;
class TV_List;

class HashMap {
public:
    HashMap() : HashMap(400) {}
    explicit HashMap(int32_t bucketCount);   // 0 gives 100
    ~HashMap();
    HashMap(const HashMap&) = delete;
    HashMap& operator=(const HashMap&) = delete;
    static HashMap* createNewObject(int32_t bucketCount);   // null when memory runs out

    static uint32_t bucketOf(const void* key, uint32_t length, int32_t bucketCount);
    int32_t getBucketCount() const { return m_bucketCount; }

    // A present key has its value replaced (the old one deleted unless the same); a new
    // one goes in front of its bucket. False only when memory runs out: the value is
    // then not taken over.
    bool hashInsertSb(const StringBuffer& key, NonRefCountedObj* value);
    bool hashInsert(const char* key, NonRefCountedObj* value);            // null key: false
    bool hashInsertString(const char* key, const char* value);            // stores a StringBuffer copy
    NonRefCountedObj* hashLookupSb(const StringBuffer& key) const;
    NonRefCountedObj* hashLookup(const char* key) const;
    // Empties out, then copies the StringBuffer kept under key; false for a null or absent key.
    bool hashLookupString(const char* key, StringBuffer& out) const;
    bool hashContains(const char* key) const;
    NamedObject* findNamedObject(const StringBuffer& key, int32_t& bucket) const;

private:
    static constexpr uint32_t kMagic = 0x6119A407;
    volatile uint32_t m_marker = kMagic;
    int32_t m_bucketCount;
    TV_List* m_buckets;
};
