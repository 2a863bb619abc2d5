/*
 * Two process-wide stores map a subject DN string to certificate DER: the trusted-root list and
 * the root cache. Each keeps a hash map for a quick membership test and an array that is scanned
 * for the entry itself, both created on first use under call_once. A trusted-root query answers
 * true when its list is empty; a cache query answers false then. All access runs under each
 * store's own lock.
 */
#include "pki/x509/TrustedRoots.h"

#include <mutex>
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/HashMap.h"
#include "foundation/StringBuffer.h"
#include "foundation/TarnvikCritSec.h"
#include "foundation/TarnvikObject.h"

namespace {

struct RootEntry : public NonRefCountedObj {
    StringBuffer subjectDn;
    DataBuffer der;
};

class RootStore {
public:
    // Lookup under the store's lock; implicitWhenEmpty picks the trusted-root answer.
    bool lookup(const char* dn, DataBuffer& der, bool implicitWhenEmpty, bool* implicit) {
        if (!dn) return false;
        der.clear();
        // implicit starts true and turns false only when an entry is found, so a false result also
        // leaves it true.
        if (implicit) *implicit = true;
        if (!ensureCreated()) return false;
        CritSecExitor lock(m_lock);
        if (m_entries.getSize() == 0) return implicitWhenEmpty;
        // The hash only screens out misses; the scan is what finds the DER.
        if (!m_map->hashContains(dn)) return false;
        for (int32_t i = 0; i < m_entries.getSize(); ++i) {
            auto* entry = static_cast<RootEntry*>(m_entries.elementAt(i));
            if (!entry->subjectDn.equals(dn)) continue;
            der.appendBuffer(entry->der);
            if (implicit) *implicit = false;
            // A hit past index 5 moves to the front, so trustedRootPosition results shift as
            // lookups happen.
            if (i > 5) m_entries.insertAt(0, m_entries.removeAt(i));
            return true;
        }
        return false;
    }

    // No check for an existing DN: a duplicate is appended and lookup returns the earlier entry
    // with that DN.
    bool add(const char* dn, const DataBuffer& der) {
        if (!dn || !ensureCreated()) return false;
        CritSecExitor lock(m_lock);
        RootEntry* entry = new (std::nothrow) RootEntry();
        if (!entry || !entry->subjectDn.append(dn) || !entry->der.appendBuffer(der) ||
            !m_map->hashInsertString(dn, "") || !m_entries.appendObject(entry)) {
            delete entry;
            return false;
        }
        return true;
    }

    int32_t position(const char* dn) {
        if (!dn || !ensureCreated()) return -1;
        CritSecExitor lock(m_lock);
        for (int32_t i = 0; i < m_entries.getSize(); ++i)
            if (static_cast<RootEntry*>(m_entries.elementAt(i))->subjectDn.equals(dn)) return i;
        return -1;
    }

    void clear() {
        if (!ensureCreated()) return;
        CritSecExitor lock(m_lock);
        m_entries.removeAllObjects();
        delete m_map;
        m_map = HashMap::createNewObject(400);
    }

private:
    bool ensureCreated() {
        // call_once runs creation once per store; a null map from that call makes every operation
        // fail.
        std::call_once(m_once, [this] { m_map = HashMap::createNewObject(400); });
        return m_map != nullptr;
    }

    std::once_flag m_once;
    TarnvikCritSec m_lock;
    HashMap* m_map = nullptr;
    ExtPtrArray m_entries;
};

// Process-wide for the life of the process; never destroyed, so late lookups at exit are safe.
RootStore& trustedRootList() {
    static RootStore* store = new RootStore();
    return *store;
}

RootStore& rootCache() {
    static RootStore* store = new RootStore();
    return *store;
}

}  // namespace

namespace TrustedRoots {

bool isTrustedRoot(const char* subjectDnUtf8, DataBuffer& der, bool& implicit) {
    return trustedRootList().lookup(subjectDnUtf8, der, true, &implicit);
}

bool findRootCert(const char* subjectDnUtf8, DataBuffer& der) {
    return rootCache().lookup(subjectDnUtf8, der, false, nullptr);
}

bool addTrustedRoot(const char* subjectDnUtf8, const DataBuffer& der) { return trustedRootList().add(subjectDnUtf8, der); }
bool addRootCert(const char* subjectDnUtf8, const DataBuffer& der) { return rootCache().add(subjectDnUtf8, der); }
int32_t trustedRootPosition(const char* subjectDnUtf8) { return trustedRootList().position(subjectDnUtf8); }

void clearForTests() {
    trustedRootList().clear();
    rootCache().clear();
}

}  // namespace TrustedRoots
