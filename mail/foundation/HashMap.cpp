/*
 * Keeps owned objects under byte-string keys in a fixed array of TV_List buckets. Each entry is a
 * NamedObject that carries its key and its value. Every lookup and insert goes through
 * findNamedObject, which hashes the key to a bucket and scans that bucket; the char* forms first
 * copy the key into a StringBuffer.
 */
#include "foundation/HashMap.h"

#include <cstring>
#include <new>

#include "crypto/hash/Md5.h"
#include "foundation/NamedObject.h"
#include "foundation/StringBuffer.h"
#include "foundation/TvList.h"
#include "foundation/ZipCRC.h"

// A count of zero or below gives 100 buckets. If the array cannot be allocated the count drops to
// 0, and every operation then finds no buckets.
HashMap::HashMap(int32_t bucketCount) : m_bucketCount(bucketCount > 0 ? bucketCount : 100) {
    m_buckets = new (std::nothrow) TV_List[static_cast<size_t>(m_bucketCount)];
    if (m_buckets == nullptr) m_bucketCount = 0;
}

HashMap::~HashMap() {
    // Only a map still carrying kMagic frees its buckets. The marker is zeroed afterwards, so
    // running the destructor again on the same memory frees nothing a second time.
    if (m_marker != kMagic) return;
    delete[] m_buckets;
    m_buckets = nullptr;
    m_bucketCount = 0;
    m_marker = 0;
}

HashMap* HashMap::createNewObject(int32_t bucketCount) {
    auto* map = new (std::nothrow) HashMap(bucketCount);
    if (map != nullptr && map->m_buckets == nullptr) {
        delete map;
        return nullptr;
    }
    return map;
}

uint32_t HashMap::bucketOf(const void* key, uint32_t length, int32_t bucketCount) {
    uint8_t digest[16];
    Md5().digestBytes(key, length, digest);
    // bucketCount must be positive, since it divides here; e.g. with 400 buckets, a CRC of 1000
    // lands in bucket 200.
    return ZipCRC::crc32Of(digest, sizeof digest) % static_cast<uint32_t>(bucketCount);
}

NamedObject* HashMap::findNamedObject(const StringBuffer& key, int32_t& bucket) const {
    // bucket is set even when the key is absent, so hashInsertSb can add the new entry to the
    // bucket that was just searched.
    bucket = 0;
    if (m_buckets == nullptr) return nullptr;
    bucket = static_cast<int32_t>(bucketOf(key.getString(), key.getSize(), m_bucketCount));
    for (TV_ListItem* item = m_buckets[bucket].getFirstItem(); item != nullptr; item = item->getNext()) {
        const StringBuffer* name = item->getObject()->getNameSb();
        // Sizes are compared first, so keys differing only in length never reach memcmp, and bytes
        // after an embedded zero still count.
        if (name != nullptr && name->getSize() == key.getSize() &&
            std::memcmp(name->getString(), key.getString(), key.getSize()) == 0)
            return item->getObject();
    }
    return nullptr;
}

bool HashMap::hashInsertSb(const StringBuffer& key, NonRefCountedObj* value) {
    if (m_buckets == nullptr) return false;
    int32_t bucket = 0;
    if (NamedObject* entry = findNamedObject(key, bucket)) {
        entry->setValue(value);
        return true;
    }
    // The entry starts without a value. The value is attached only once the entry is in the list,
    // so on any false return the caller still owns it.
    auto* entry = new (std::nothrow) NamedObject(key, nullptr);
    if (entry == nullptr) return false;
    if (entry->getNameSb() == nullptr) {
        delete entry;
        return false;
    }
    TV_List& list = m_buckets[bucket];
    const int32_t before = list.getCount();
    list.addNamedObject(entry);
    // A list that did not grow means the add failed.
    if (list.getCount() == before) {
        delete entry;
        return false;
    }
    entry->setValue(value);
    return true;
}

bool HashMap::hashInsert(const char* key, NonRefCountedObj* value) {
    if (key == nullptr) return false;
    StringBuffer sb;
    if (!sb.append(key)) return false;
    return hashInsertSb(sb, value);
}

bool HashMap::hashInsertString(const char* key, const char* value) {
    StringBuffer* text = StringBuffer::createNewFromStr(value);
    if (text == nullptr) return false;
    if (hashInsert(key, text)) return true;
    // The copy is deleted when insertion fails, since the map did not take it over.
    delete text;
    return false;
}

NonRefCountedObj* HashMap::hashLookupSb(const StringBuffer& key) const {
    int32_t bucket = 0;
    const NamedObject* entry = findNamedObject(key, bucket);
    return entry != nullptr ? entry->getValue() : nullptr;
}

NonRefCountedObj* HashMap::hashLookup(const char* key) const {
    if (key == nullptr) return nullptr;
    StringBuffer sb;
    if (!sb.append(key)) return nullptr;
    return hashLookupSb(sb);
}

bool HashMap::hashLookupString(const char* key, StringBuffer& out) const {
    out.clear();
    const auto* value = static_cast<const StringBuffer*>(hashLookup(key));
    if (value == nullptr) return false;
    return out.appendSb(*value);
}

bool HashMap::hashContains(const char* key) const {
    if (key == nullptr) return false;
    StringBuffer sb;
    if (!sb.append(key)) return false;
    int32_t bucket = 0;
    return findNamedObject(sb, bucket) != nullptr;
}
