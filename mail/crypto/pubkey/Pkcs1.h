#pragma once
// PKCS#1 blocks (RFC 8017; v1.5 as RFC 2313): v1.5 types 1 (0xFF padding) and 2
// (random non-zero padding), MGF1, EME-OAEP, and EMSA-PSS verification with the salt
// length taken from the block. k, the block length, is ceil(modulusBits / 8).
// Encoders and Pkcs1_mgf1 clear their output first; decoders append and add nothing
// on failure. Each failure is one logged error and false, with sizes but never the
// block, which may be a private-key result. No state; any thread.
#include <cstdint>

class DataBuffer;
class LogBase;

bool Pkcs1_5_encode(const void* message, uint32_t length, int blockType, uint32_t modulusBits, DataBuffer& out,
                    LogBase& log);
// The input may lack the leading 0x00 (as a number's bytes do). Type 2 is examined whole,
// without branching on its bytes, and every padding fault gives the same one message.
bool Pkcs1_5_decode(const void* block, uint32_t length, int expectedType, uint32_t modulusBits, DataBuffer& out,
                    bool& valid, LogBase& log);
bool Pkcs1_mgf1(int callerTag, int hashId, const void* seed, uint32_t seedLength, uint32_t maskLength,
                DataBuffer& out, LogBase& log);
bool Pkcs1_oaep_encode(const void* message, uint32_t length, const void* label, uint32_t labelLength,
                       uint32_t modulusBits, int hashId, DataBuffer& out, LogBase& log);
// The input must be exactly k bytes. Padding faults are told apart in the log only
// after the whole block has been examined.
bool Pkcs1_oaep_decode(const void* block, uint32_t length, const void* label, uint32_t labelLength,
                       uint32_t modulusBits, int hashId, DataBuffer& out, LogBase& log);
// False: the block is malformed. True: valid tells whether the hash matches.
bool Pkcs1_pss_verify(const void* messageHash, uint32_t hashLength, const void* block, uint32_t blockLength,
                      int hashId, uint32_t modulusBits, bool& valid, LogBase& log);
