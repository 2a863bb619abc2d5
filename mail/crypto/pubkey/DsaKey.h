#pragma once
// A DSA key as LibTomMath numbers. A new key is public (type 0) with every number
// zero; the DER reader fills it. The numbers are cleared, and so zeroed, when the key
// goes. ready() is false when memory for the numbers ran out; such a key must not be
// used.
#include <tommath.h>

#include <cstdint>

struct dsa_key {
    dsa_key();
    ~dsa_key();
    dsa_key(const dsa_key&) = delete;
    dsa_key& operator=(const dsa_key&) = delete;

    bool ready() const { return m_ready; }

    int32_t keyType = 0;   // 0 public
    int32_t qSize = 0;     // size of q in bytes
    mp_int g{};            // generator
    mp_int q{};            // subgroup order
    mp_int p{};            // prime modulus
    mp_int x{};            // private value (zero in a public key)
    mp_int y{};            // public value

private:
    bool m_ready;
};
