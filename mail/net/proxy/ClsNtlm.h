#pragma once
// The client side of an NTLM login (SMTP "AUTH NTLM" and HTTP proxies): the TYPE1
// negotiate message, and from the server's TYPE2 challenge the TYPE3 authenticate
// message with NTLM version 1 responses, each as Base64 text without line breaks.
// One object per login, used by the thread that made it: set the names and password,
// genType1 (it settles the flags genType3 uses), then genType3. The password stays
// encrypted in memory and is wiped when the object goes.
#include <cstdint>

#include "foundation/ClsBase.h"
#include "foundation/DataBuffer.h"
#include "foundation/TarnvikCritSec.h"
#include "foundation/XString.h"
#include "foundation/tvSecureData.h"

class LogBase;

class ClsNtlm : public ClsBase, public TarnvikCritSec {
public:
    ClsNtlm();
    ~ClsNtlm() override;

    virtual void clear();

    void put_UserName(XString& text) { m_userName.copyFromX(text); }
    void put_Domain(XString& text) { m_domain.copyFromX(text); }
    void put_Workstation(XString& text) { m_workstation.copyFromX(text); }
    void put_Password(XString& text);   // marks text secure

    bool genType1(XString& out, LogBase& log);   // always true
    // False, with out empty, when the TYPE2 text is not a well-formed challenge.
    bool genType3(const XString& type2, XString& out, LogBase& log);

    uint32_t negotiateFlags() const { return m_negotiateFlags; }

private:
    static constexpr uint32_t kNegotiateUnicode = 0x1;
    static constexpr uint32_t kDomainSupplied = 0x1000;
    static constexpr uint32_t kWorkstationSupplied = 0x2000;

    void appendText(XString& text, bool unicode, DataBuffer& message, uint32_t bufferAt, LogBase& log);

    DataBuffer m_passwordKey;
    int m_ntlmVersion = 1;
    int m_oemCodePage;
    uint32_t m_negotiateFlags = 0x88207;
    XString m_domain;
    XString m_workstation;
    XString m_userName;
    tvSecureString m_password;
};
