/*
 * Reads the ROOT and CA stores lazily. The first call for each reads both variants that
 * StoreReader's flag selects into one set, and later calls return that set.
 */
#include "net/tls/TlsIssuerSource.h"

const StoreCertificates& TlsStoreIssuerSource::roots(LogBase& log) {
    if (!m_rootsRead) {
        m_rootsRead = true;
        StoreReader::readStore(false, "ROOT", m_roots, log);
        StoreReader::readStore(true, "ROOT", m_roots, log);
    }
    return m_roots;
}

const StoreCertificates& TlsStoreIssuerSource::intermediates(LogBase& log) {
    if (!m_intermediatesRead) {
        m_intermediatesRead = true;
        StoreReader::readStore(false, "CA", m_intermediates, log);
        StoreReader::readStore(true, "CA", m_intermediates, log);
    }
    return m_intermediates;
}
