#pragma once
// An RSA public or private key as LibTomMath numbers. A new key is public (type 0)
// with every number zero; the DER readers fill it. The numbers are cleared, and so
// zeroed, when the key goes. ready() is false when memory for the numbers ran out;
// such a key must not be used.
// The private operation blinds its input with a pair kept here, made at first use for
// the modulus it was made with and renewed after every use; one key may serve several
// threads.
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

    // Blinding pair (r^e mod N, r^-1 mod N) and the modulus it belongs to.
    std::mutex blindingLock;
    mp_int blind{};
    mp_int unblind{};
    mp_int blindingModulus{};

private:
    bool m_ready;
};
