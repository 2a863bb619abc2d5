#pragma once
// The check of the recorded signers' certificates: each is walked up to a self-signed
// root through issuers looked up by their subject DN, every signature checked. A root
// counts only when it is, byte for byte, a certificate of the current user's or the
// machine's ROOT store: a self-signed root alone proves nothing.
class LogBase;
class Pkcs7_SignedData;
class SystemCerts;
class TarnvikX509;

bool verifyCertSignaturesToRoot(TarnvikX509& cert, SystemCerts& systemCerts, LogBase& log);
bool verifySigningCertSignatures(Pkcs7_SignedData& signedData, SystemCerts& systemCerts, LogBase& log);
