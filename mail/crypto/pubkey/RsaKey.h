#pragma once
// An RSA public or private key as LibTomMath numbers. A new key is public (type 0)
// with every number zero; the DER readers fill it. The numbers are cleared, and so
// zeroed, when the key goes. ready() is false when memory for the numbers ran out;
// such a key must not be used.
// Kept here under one lock, each for the modulus it was made with: the private
// operation's blinding pair, renewed after every use, and R^2 mod N for the public
// operation's Montgomery arithmetic. One key may serve several threads.
#include <tommath.h>

#include <cstdint>
#include <mutex>

struct rsa_key {
    rsa_key();
    ~rsa_key();
    rsa_key(const rsa_key&) = delete;
    rsa_key& operator=(const rsa_key&) = delete;

    bool ready() const { return m_ready; }

    // The size the paddings use: the override when set (SSH host keys), else N's bits.
    void setModulusBits(int32_t bits) { modulusBits = bits; }
    int32_t getModulusBits() const;

    int32_t modulusBits = 0;   // 0: none; otherwise the modulus size the paddings use
    int32_t keyType = 0;       // 0 public, 1 private
    mp_int e{};                // public exponent
    mp_int d{};                // private exponent
    mp_int N{};                // modulus
    mp_int p{};
    mp_int q{};
    mp_int InverseQ{};         // q^-1 mod p
    mp_int DP{};               // d mod (p - 1)
    mp_int DQ{};               // d mod (q - 1)

    std::mutex cacheLock;
    // Blinding pair (r^e mod N, r^-1 mod N) and the modulus it belongs to.
    mp_int blind{};
    mp_int unblind{};
    mp_int blindingModulus{};
    // R^2 mod N, the Montgomery constant rho, and the modulus they belong to.
    mp_int montgomeryR2{};
    mp_digit montgomeryRho = 0;
    mp_int montgomeryModulus{};

private:
    bool m_ready;
};
