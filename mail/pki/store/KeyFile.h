#pragma once
// The private key kept beside a store's certificate: "name.key" for "name.<ext>". It is
// read only from a regular file that this process's user owns with no group or other
// permission bits, and only when it is not encrypted: PKCS#1 or PKCS#8 (PEM or DER), or a
// PVK file holding an RSA private key blob. Every form gives the key as PKCS#1
// RSAPrivateKey DER; the bytes pass through secure buffers.
#include <string>

class DataBuffer;
class LogBase;

// "dir/name.pem" -> "dir/name.key".
std::string keyFilePathFor(const std::string& certificateFile);

// The key of the file as RSAPrivateKey DER (out is replaced); false, with the reason in
// the log, when there is no readable key.
bool readKeyFile(const std::string& path, DataBuffer& out, LogBase& log);
// The key bytes of a file as above, once read.
bool keyFileBytesToDer(const DataBuffer& bytes, DataBuffer& out, LogBase& log);

// An RSA PRIVATEKEYBLOB (type 7, "RSA2") as RSAPrivateKey DER; false when the header or
// the size does not describe an RSA private key.
bool cryptoKeyExport(const DataBuffer& blob, DataBuffer& out, LogBase& log);
