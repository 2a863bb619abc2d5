#pragma once
// The PKCS#1 v1.5 signature block a hash must recover to: 00 01 FF.. 00 followed by the
// DER DigestInfo of the hash id's algorithm (with and without the NULL parameters,
// both of which signers write) and the hash. Verifiers compare a recovered block with
// it whole, so nothing loosely parsed inside a forged block can pass.
#include <cstdint>

class DataBuffer;

enum class SignatureBlockMatch { Equal, HashDiffers, Malformed };

// False for a hash id without an object identifier, or when memory runs out.
bool appendDigestInfo(int hashId, bool withNullParameters, const void* hash, uint32_t hashLength, DataBuffer& out);

// Compares the recovered number's bytes (leading zeros may be missing) with the block of
// k bytes for the hash, in time that does not depend on where they differ. HashDiffers:
// everything but the digest agrees. Malformed for an id without an object identifier.
SignatureBlockMatch matchSignatureBlock(const void* recovered, uint32_t length, uint32_t k, int hashId,
                                        const void* hash, uint32_t hashLength);
