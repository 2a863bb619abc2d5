/*
 * Construction and cleanup of the PKCS#7 containers. The constructors make their arrays own their
 * items, so clearing or destroying a container frees them, and Pkcs7::clear frees whichever
 * content object is set and resets typeId so that a reload starts empty.
 */
#include "pki/pkcs7/Pkcs7.h"

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "pki/x509/TarnvikX509.h"

Pkcs7_SignedData::Pkcs7_SignedData() {
    signerInfos.ownsItems = true;
    digestAlgorithms.ownsItems = true;
    signerCerts.ownsItems = true;
    signingTimes.ownsItems = true;
}

TarnvikX509* Pkcs7_SignedData::getSignerCert(int32_t index) const {
    return TarnvikX509Holder::getNthX509(signerCerts, index);
}

bool Pkcs7_SignedData::getSigningTime(int32_t index, StringBuffer& out) const {
    out.clear();
    const StringBuffer* time = signingTimes.sbAt(index);
    // A missing index gives false with out left empty.
    return time && out.setSb(*time);
}

void RecipientInfo::getSerialNumber(StringBuffer& out) const {
    out.setSb(issuerAndSerial.serialNumber);
    // The zero makes the hex split into whole bytes, e.g. ABC becomes 0ABC.
    out.prependZeroIfOdd();
}

Pkcs7::Pkcs7() { authAttrDers.ownsItems = true; }

Pkcs7::~Pkcs7() { clear(); }

void Pkcs7::clear() {
    delete data;
    delete digestedData;
    delete encryptedData;
    delete envelopedData;
    delete seData;
    delete signedData;
    // The pointers are nulled so that a later clear, including the destructor's, deletes nothing
    // twice.
    data = nullptr;
    digestedData = nullptr;
    encryptedData = nullptr;
    envelopedData = nullptr;
    seData = nullptr;
    signedData = nullptr;
    typeId = 0;
    authAttrDers.removeAllObjects();
}

bool Pkcs7::getSigningTime(int32_t index, StringBuffer& out) const {
    out.clear();
    return signedData && signedData->getSigningTime(index, out);
}
