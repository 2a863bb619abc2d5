#pragma once
// Finite-field Diffie-Hellman for the SSH and TLS key exchanges. The object holds a
// group (p, g, with q = p >> 1 and a mask of q's bits), picks the private exponent x,
// computes e = g^x mod p and, from the peer's f, K = f^x mod p. A new object holds the
// 1024-bit built-in group. Secrets (x, e, K, p) are wiped whenever they are replaced
// or freed. One object serves one exchange on one thread.
#include <cstdint>

class DataBuffer;
class LogBase;
struct WordBigNum;

class TarnvikDh {
public:
    TarnvikDh();
    virtual ~TarnvikDh();
    TarnvikDh(const TarnvikDh&) = delete;
    TarnvikDh& operator=(const TarnvikDh&) = delete;

    // 14 loads the 2048-bit built-in group, any other selector the 1024-bit one;
    // generator 2. False only when memory runs out.
    bool useGroup(int selector);
    // The group's numbers are taken over (old ones released; the same pointer again
    // changes nothing) and q and the mask recomputed.
    void setP(WordBigNum* p);
    void setG(WordBigNum* g);
    void setPG(WordBigNum* p, WordBigNum* g);
    bool setPgFromBytes(const DataBuffer& p, const DataBuffer& g, LogBase& log);   // big-endian octets

    // Whether the group held is one to compute in: p odd and of 1,024 to 8,192 bits,
    // 1 < g < p - 1. Which sizes a connection accepts is the caller's to decide.
    bool checkGroup(LogBase& log) const;

    // Picks a new x of about bitCount bits (1 < x < q) and computes e. False, with the
    // reason logged and x and e as they were, for a bit count of 0 or above 10,000,
    // for a group without room for x, or when randomness or memory fail.
    bool generatePublicValue(uint32_t bitCount, LogBase& log);
    // K = f^x mod p. A peer value outside 2 .. p - 2 would give a secret anyone can
    // know: false, the reason logged and K empty, and the exchange must fail.
    bool computeSharedSecret(const WordBigNum* f, LogBase& log);

    void freeAll();

    const WordBigNum* g() const { return m_g; }
    const WordBigNum* p() const { return m_p; }
    const WordBigNum* q() const { return m_q; }
    const WordBigNum* mask() const { return m_mask; }
    const WordBigNum* x() const { return m_x; }
    const WordBigNum* e() const { return m_e; }
    const WordBigNum* K() const { return m_K; }

private:
    void computeQ();
    WordBigNum* drawExponent(uint32_t bitCount) const;

    WordBigNum* m_g = nullptr;
    WordBigNum* m_p = nullptr;
    WordBigNum* m_q = nullptr;
    WordBigNum* m_mask = nullptr;
    WordBigNum* m_x = nullptr;
    WordBigNum* m_e = nullptr;
    WordBigNum* m_K = nullptr;
};
