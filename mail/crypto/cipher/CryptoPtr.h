#pragma once
// Holds the one cipher engine a chunked encryption or decryption runs on, so that its
// key schedule, chaining value or stream survives from chunk to chunk. Asking for an
// engine of another kind discards the held one (and its state) first; at most one is
// held. Getters answer null when memory for a new engine runs out.
//
// Algorithm ids: 2 AES, 3 Blowfish (older engine), 4 Twofish, 6 Blowfish, 7 DES and
// triple DES, 8 RC2, 9 ARC4; any other id holds nothing.
#include <cstdint>

class BlowFish;
class BlowFish2;
class Rijndael2;
class TarnvikArc4;
class TarnvikDes;
class TarnvikRc2;
class TwoFish;

class CryptoPtr {
public:
    CryptoPtr() = default;
    explicit CryptoPtr(int32_t algorithmId);
    virtual ~CryptoPtr();
    CryptoPtr(const CryptoPtr&) = delete;
    CryptoPtr& operator=(const CryptoPtr&) = delete;

    Rijndael2* getRijndael();
    BlowFish* getBlowFish();
    BlowFish2* getBlowFish2();
    TwoFish* getTwoFish();
    TarnvikRc2* getRc2();
    TarnvikArc4* getArc4();
    TarnvikDes* getDes();

    void clear();
    int32_t algorithmHeld() const;   // the id of the engine held, 0 for none

private:
    template <typename Engine>
    Engine* holding(Engine*& slot);

    Rijndael2* m_aes = nullptr;
    BlowFish* m_blowfish = nullptr;
    BlowFish2* m_blowfish2 = nullptr;
    TwoFish* m_twofish = nullptr;
    TarnvikRc2* m_rc2 = nullptr;
    TarnvikArc4* m_arc4 = nullptr;
    TarnvikDes* m_des = nullptr;
};
