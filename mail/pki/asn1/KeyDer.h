#pragma once
// Readers of RSA and DSA keys in DER into the key records the RSA and DSA operations
// take. Each accepts its layouts only, logs what is wrong under its own context and
// answers false; the record may then hold some numbers already and is to be dropped.
// The RSA readers mark the DER secure, so its bytes are wiped when it is freed.
class DataBuffer;
class LogBase;
struct dsa_key;
struct rsa_key;

// PKCS#1 RSAPrivateKey: SEQUENCE { version, n, e, d, p, q, dP, dQ, qInv, ... }.
// False when any of the eight numbers cannot be read. The key becomes private.
bool RsaDerToKey(DataBuffer& der, rsa_key& key, LogBase& log);

// PKCS#1 RSAPublicKey SEQUENCE { n, e, ... }, or a SubjectPublicKeyInfo whose
// algorithm is rsaEncryption holding one. Any other SubjectPublicKeyInfo sets
// notPkcs1 (callers report a DSA key) and answers false without a message.
bool RsaPubKeyDerToKey(DataBuffer& der, rsa_key& key, bool& notPkcs1, LogBase& log);

// SubjectPublicKeyInfo { { algorithm, { p, q, g, ... } }, BIT STRING holding INTEGER y }.
// The algorithm is not checked; x becomes zero.
bool DsaPubDerToKey(const DataBuffer& der, dsa_key& key, LogBase& log);
