#pragma once
// The RSA primitive on unsigned big-endian bytes. Key choice 0 is the public
// operation x^e mod N; 1 the private one by the Chinese remainder theorem on a
// blinded input (the result is the same). Every LibTomMath failure is logged under
// its own message and answers false.
#include <tommath.h>

#include <cstdint>

class DataBuffer;
class LogBase;
struct rsa_key;

// Appends y to out without leading zeros, or, with zeroExtend and an input of N's
// byte length, zero-extended to the input's length.
bool rsaExptMod(const void* input, uint32_t length, int keyChoice, rsa_key& key, bool zeroExtend, DataBuffer& out,
                LogBase& log);
// Clears out and runs rsaExptMod; when that fails, again on the input's bytes reversed
// (signatures stored least significant byte first), setting reversed.
bool rsaExptModWithReversal(const void* input, uint32_t length, rsa_key& key, int keyChoice, bool zeroExtend,
                            DataBuffer& out, LogBase& log, bool& reversed);

// y = x^d mod N by the Chinese remainder theorem, without blinding: for measurements
// and for rsaExptMod, which blinds x first.
bool rsaCrtExptMod(const mp_int& x, const rsa_key& key, mp_int& y, LogBase& log);
