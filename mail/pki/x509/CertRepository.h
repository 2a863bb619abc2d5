#pragma once
// The in-memory certificate cache: indexed by subject DN (values text), by serial and
// issuer CN, by subject key identifier and by lower-cased e-mail address, remembering
// each subject's issuer DN. It only grows. A subject DN or address never leads to a
// certificate of another subject: a certificate whose serial and issuer CN are already
// taken by another subject is kept under that key plus ":" and its own subject DN.
// Every certificate of a subject is kept and found by its serial and issuer CN and by
// its key identifier, unless another took them first; the subject DN leads to the one
// cached first, and so does its address unless another subject took it later. Adding
// a certificate again (same serial, issuer and public key) only gives it a private key
// it lacked.
// Lookups return borrowed certificates that live as long as the repository. Lock
// order when merging: the receiver, then the source.
#include <cstdint>
#include "foundation/ExtPtrArray.h"
#include "foundation/TarnvikCritSec.h"
class Certificate;
class HashMap;
class LogBase;
class StringBuffer;
class XString;

class CertRepository : public TarnvikCritSec {
public:
    CertRepository();
    ~CertRepository() override;

    bool addCertificate(Certificate* cert, LogBase& log);
    Certificate* findBySubjectDn(const char* subjectDnValues, LogBase& log);
    Certificate* findCert(const char* serial, const char* issuerCn, LogBase& log);
    Certificate* crpFindBySubjectKeyId(const char* keyId, LogBase& log);
    Certificate* crpFindByEmailAddr(XString& address, LogBase& log);   // lower-cases address
    Certificate* certReposFindIssuer(Certificate* cert, LogBase& log);
    int32_t getNumCerts() const { return m_certs.getSize(); }
    Certificate* getNthCert(int32_t index, LogBase& log);
    bool mergeFrom(CertRepository& other, LogBase& log);

private:
    bool createHashMaps(LogBase& log);
    bool certificateKey(Certificate& cert, const StringBuffer& subjectDn, StringBuffer& key, LogBase& log);
    Certificate* certOfKey(const char* key);

    static constexpr uint32_t kMarker = 0x66890AFF;
    uint32_t m_marker;
    ExtPtrArray m_certs;   // a CertificateHolder per cached certificate, in order of addition
    HashMap* m_subjectDnToKey = nullptr;
    HashMap* m_subjectDnToIssuerDn = nullptr;
    HashMap* m_emailToKey = nullptr;
    HashMap* m_certsByKey = nullptr;
};
