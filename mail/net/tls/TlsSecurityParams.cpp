/*
 * Creates, checks, fills and destroys one direction's record protection. install keys the MAC
 * first, then the cipher, and sets the flags only after both succeed, so a failed install leaves
 * m_bulkCipherOn and m_macAlg as they were. The destructor checks the marker, wipes the MAC state
 * and secret, and clears the marker through a volatile store so the write is kept.
 */
#include "net/tls/TlsSecurityParams.h"

#include <new>

#include "foundation/Psdk.h"

TlsSecurityParams::TlsSecurityParams() : m_marker(kMarker) { m_macSecret.setSecure(true); }

TlsSecurityParams::~TlsSecurityParams() {
    checkValidity();
    m_mac.wipe();
    m_macSecret.secureClear();
    *static_cast<volatile uint32_t*>(&m_marker) = 0;
}

TlsSecurityParams* TlsSecurityParams::createNew() { return new (std::nothrow) TlsSecurityParams; }

void TlsSecurityParams::checkValidity() const {
    if (m_marker != kMarker) Psdk::corruptObjectFound();
}

bool TlsSecurityParams::install(int macAlg, const uint8_t* macSecret, uint32_t macLength, const char* cipher,
                                bool encrypting, const uint8_t* key, uint32_t keyLength, const uint8_t* iv,
                                uint32_t ivLength, bool blockCipher, uint32_t minor) {
    m_macSecret.secureClear();
    if (!m_macSecret.append(macSecret, macLength)) return false;
    // A minor version of 0 asks for the SSL 3.0 form of the MAC.
    if (!m_mac.setKey(macAlg, macSecret, macLength, minor == 0)) return false;
    if (!m_crypt.setup(cipher, encrypting, key, keyLength, ivLength ? iv : nullptr)) return false;
    m_macAlg = macAlg;
    m_ivLen = ivLength;
    m_blockCipher = blockCipher;
    m_bulkCipherOn = true;
    return true;
}
