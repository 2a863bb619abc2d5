#pragma once
// RSA encryption and decryption with PKCS#1 v1.5 (padding 1) or OAEP (padding 2) over
// a hash id, appending to out. A failed decryption logs what failed and the sizes,
// never the decrypted block.
#include <cstdint>

class DataBuffer;
class LogBase;
struct rsa_key;

bool rsaEncrypt(const void* message, uint32_t length, const void* label, uint32_t labelLength, int hashId,
                int padding, rsa_key& key, int keyChoice, DataBuffer& out, LogBase& log);
// Inputs one or two bytes shorter than the modulus get their leading zeros back.
bool rsaDecrypt(const void* input, uint32_t length, const void* label, uint32_t labelLength, int hashId,
                int padding, rsa_key& key, int keyChoice, DataBuffer& out, LogBase& log);

// PKCS#1 v1.5 with a public key in DER (PKCS#1 or SubjectPublicKeyInfo).
bool rsaEncryptWithPubKeyDer(DataBuffer& publicKeyDer, const DataBuffer& message, DataBuffer& out, LogBase& log);
// v1.5, or OAEP with SHA-1, with a PKCS#1 private key in DER.
bool rsaDecryptWithPrivKeyDer(DataBuffer& privateKeyDer, bool oaep, const DataBuffer& input, DataBuffer& out,
                              LogBase& log);
