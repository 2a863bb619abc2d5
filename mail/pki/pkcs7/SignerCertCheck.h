#pragma once
// The check of the recorded signers' certificates. Each is walked up to an anchor that
// is, byte for byte, a certificate of a ROOT store (the system bundle and the user's ROOT
// folder, as TLS uses them): every issuer is taken from the ROOT stores or else by its
// subject DN from systemCerts (which holds what the message carried), must be a CA, and
// must have signed the certificate below it; every certificate of the chain must have
// been valid at the signing time (now, without one). A self-signed root alone proves
// nothing. The reason for a refusal is logged and answered.
#include <cstdint>

class LogBase;
class Pkcs7_SignedData;
class SystemCerts;
class TarnvikX509;

enum class SignerTrust : uint8_t {
    kTrusted,
    kUnknownRoot,   // no chain to a ROOT-store certificate: an issuer missing, a foreign root
    kExpired,       // a certificate of the chain was not valid at the time
    kBrokenChain,   // a signature of the chain does not verify, an issuer is no CA, too long
};

// at: Unix seconds.
SignerTrust verifyCertSignaturesToRoot(TarnvikX509& cert, int64_t at, SystemCerts& systemCerts, LogBase& log);
// Every recorded signer at its own signing time; the first refusal, or kTrusted (also
// for no signer at all: there is then nothing this check vouches for, and the signature
// check has already refused the message).
SignerTrust verifySigningCertSignatures(Pkcs7_SignedData& signedData, SystemCerts& systemCerts, LogBase& log);
// A signing time as the signed attributes hold it (UTCTime "YYMMDDHHMMSSZ") in Unix
// seconds; false for anything else.
bool signingTimeSeconds(const char* utcTime, int64_t& out);
