#pragma once
// A distinguished name in three forms: DER, the ASN.1 XML form held here, and the text
// "CN=..., O=..." a user writes. Text attribute names are case-sensitive (CN, L, ST, S, O,
// OU, C, STREET, SN, E, DC); unknown ones are skipped with a logged error. RDNs keep the
// text's order, one attribute each.
#include "text/xml/ClsXml.h"
class Asn1;
class DataBuffer;
class LogBase;
class XString;

class DistinguishedName {
public:
    DistinguishedName() = default;
    virtual ~DistinguishedName() = default;
    DistinguishedName(const DistinguishedName&) = delete;
    DistinguishedName& operator=(const DistinguishedName&) = delete;

    bool loadDer(const DataBuffer& der, LogBase& log);   // failure leaves an empty name
    void dn_toString(XString& out, LogBase& log);        // appends "CN=a, O=b"
    static Asn1* parseDnString(const char* text, LogBase& log);   // null only when memory runs out

private:
    ClsXml m_xml;
};

bool DistinguishedName_StringToDER(const char* text, DataBuffer& der, LogBase& log);
