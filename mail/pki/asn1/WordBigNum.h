#pragma once
// Non-negative big numbers that only need to be stored, compared, masked, shifted and
// moved between byte forms (Diffie-Hellman state, SSH and TLS values). A number is one
// block of 32-bit words: the count n of value words, then the magnitude, least
// significant word first. Leading zero words are allowed; a count of 0 is zero.
//
// A null pointer is "no number": every function takes it and answers 0, null or does
// nothing. Functions that make a number answer null when memory runs out; the caller
// owns the result and releases it with bnFree, after bnWipe when it held a secret.
// Arithmetic is LibTomMath's (BigNumBridge.h).
//
// The MPI form is the bit length in 2 big-endian octets, then the magnitude in
// (bit length + 7) / 8 octets, most significant first; zero is 00 00.
#include <cstdint>

class DataBuffer;
struct WordBigNum;   // reached only through the functions below

WordBigNum* bnNew(uint32_t wordCount);     // zero, with that many (zero) words
WordBigNum* bnCopy(const WordBigNum* x);   // same count; null gives a zero of count 0
// The big-endian octets as a number; leading zero words are dropped down to one word,
// no octets give count 0, null octets give null.
WordBigNum* bnFromBytes(const void* bytes, uint32_t length);
WordBigNum* bnPowerOfTwo(uint32_t n);        // 2^n in n / 32 + 1 words
WordBigNum* bnMaskBelowTop(const WordBigNum* x);   // 2^bitLength - 1, with x's count
WordBigNum* bnShiftRight(const WordBigNum* x, uint32_t n);
void bnWipe(WordBigNum* x);   // zeroes the value words; never frees
void bnFree(WordBigNum* x);

uint32_t bnWordCount(const WordBigNum* x);
uint32_t bnWord(const WordBigNum* x, uint32_t i);    // value word i (0 least significant); 0 beyond the count
uint8_t bnGetByte(const WordBigNum* x, uint32_t i);  // octet i (0 least significant); 0 beyond the count
uint32_t bnBitLength(const WordBigNum* x);           // 0 for zero
int bnCompare(const WordBigNum* a, const WordBigNum* b);   // -1, 0, 1 by magnitude; 0 when either is null
void bnSetBit(WordBigNum* x, uint32_t n, bool value);      // ignored when bit n is beyond the count

// Appends the magnitude, most significant octet first (nothing for zero); the signed
// form puts 00 in front of a first octet of 0x80 or more, as an SSH mpint wants it.
// False when out cannot grow.
bool bnToBytes(const WordBigNum* x, DataBuffer& out);
bool bnToSignedBytes(const WordBigNum* x, DataBuffer& out);

uint32_t bnMpiLength(const WordBigNum* x);
// Appends the MPI form and answers its length; 0, and nothing appended, for null or
// when out cannot grow. A bit length past 65535 keeps only its low 16 bits.
uint32_t bnWriteMpi(const WordBigNum* x, DataBuffer& out);
// The length an MPI form at bytes takes, or -1 when the octets are too few. With an
// out pointer the number is made there too (-1 and null when memory runs out).
int32_t bnReadMpi(const void* bytes, uint32_t length, WordBigNum** out);

// Frees a big number, wiping it first, when the scope ends.
struct BigNumOwner {
    explicit BigNumOwner(WordBigNum* n) : number(n) {}
    ~BigNumOwner() {
        bnWipe(number);
        bnFree(number);
    }
    WordBigNum* number;
};
