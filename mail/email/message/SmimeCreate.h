#pragma once
// The S/MIME forms of a prepared e-mail: opaque signed data and enveloped data
// (application/pkcs7-mime), and a clear-signed multipart/signed with a detached
// signature. Each answers a new e-mail the caller owns, carrying the message's envelope
// fields around the result, or null (with the reason in the log) and nothing half built.
// The signer is the e-mail's signingCert, else the certificate of its From address,
// which the e-mail then keeps.
#include <cstdint>

class ClsCades;
class CryptoSettings2;
class Email2;
class LogBase;
class SystemCerts;

Email2* createSignedData(Email2& email, bool includeChain, bool includeRoot, const ClsCades& cades,
                         const char* fileName, const CryptoSettings2& settings, SystemCerts* certs, LogBase& log);
// algorithmId and keyLength as the crypt object names them (8 and 128: RC2).
Email2* createPkcs7Mime(Email2& email, int32_t algorithmId, int32_t keyLength, const char* fileName,
                        const CryptoSettings2& settings, SystemCerts* certs, LogBase& log);
// Moves the e-mail's own header fields (custom X- fields and the like) and, once signed,
// its content (body and sub-parts) into the result, so the e-mail given loses them.
Email2* createMultipartSigned(Email2& email, bool includeChain, bool includeRoot, const ClsCades& cades,
                              const char* fileName, const CryptoSettings2& settings, SystemCerts* certs,
                              LogBase& log);
