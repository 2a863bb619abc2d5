/*
 * Maps algorithm ids to cipher engines and keeps at most one alive. Each getter returns the held
 * engine of its own kind unchanged. Otherwise it deletes whatever is held and creates a fresh
 * engine, so switching kinds loses the earlier engine's chunk state.
 */
#include "crypto/cipher/CryptoPtr.h"

#include <new>

#include "crypto/cipher/BlowFish.h"
#include "crypto/cipher/BlowFish2.h"
#include "crypto/cipher/Rijndael2.h"
#include "crypto/cipher/TarnvikArc4.h"
#include "crypto/cipher/TarnvikDes.h"
#include "crypto/cipher/TarnvikRc2.h"
#include "crypto/cipher/TwoFish.h"
#include "foundation/AllocSeam.h"

CryptoPtr::CryptoPtr(int32_t algorithmId) {
    // An unknown id creates nothing, and algorithmHeld then answers 0.
    switch (algorithmId) {
        case 2: getRijndael(); break;
        case 3: getBlowFish(); break;
        case 4: getTwoFish(); break;
        case 6: getBlowFish2(); break;
        case 7: getDes(); break;
        case 8: getRc2(); break;
        case 9: getArc4(); break;
        default: break;
    }
}

CryptoPtr::~CryptoPtr() { clear(); }

template <typename Engine>
Engine* CryptoPtr::holding(Engine*& slot) {
    // Returning the existing engine is what keeps key schedule and chaining state from one chunk
    // call to the next.
    if (slot) return slot;
    // Every other engine is deleted first, even when the allocation below then fails, so a failed
    // getter leaves nothing held.
    clear();
    // When AllocSeam::allocationFails() reports true, no engine is made and null is returned, just
    // as for a failed nothrow new.
    if (!AllocSeam::allocationFails()) slot = new (std::nothrow) Engine();
    return slot;
}

Rijndael2* CryptoPtr::getRijndael() { return holding(m_aes); }
BlowFish* CryptoPtr::getBlowFish() { return holding(m_blowfish); }
BlowFish2* CryptoPtr::getBlowFish2() { return holding(m_blowfish2); }
TwoFish* CryptoPtr::getTwoFish() { return holding(m_twofish); }
TarnvikRc2* CryptoPtr::getRc2() { return holding(m_rc2); }
TarnvikArc4* CryptoPtr::getArc4() { return holding(m_arc4); }
TarnvikDes* CryptoPtr::getDes() { return holding(m_des); }

void CryptoPtr::clear() {
    delete m_blowfish;
    delete m_blowfish2;
    delete m_aes;
    delete m_twofish;
    delete m_des;
    delete m_rc2;
    delete m_arc4;
    // The slots are reset so later getters and algorithmHeld see nothing held.
    m_blowfish = nullptr, m_blowfish2 = nullptr, m_aes = nullptr, m_twofish = nullptr;
    m_des = nullptr, m_rc2 = nullptr, m_arc4 = nullptr;
}

int32_t CryptoPtr::algorithmHeld() const {
    // The order of the checks does not matter, because holding and the constructor leave at most
    // one slot set.
    if (m_aes) return 2;
    if (m_blowfish) return 3;
    if (m_twofish) return 4;
    if (m_blowfish2) return 6;
    if (m_des) return 7;
    if (m_rc2) return 8;
    return m_arc4 ? 9 : 0;
}
