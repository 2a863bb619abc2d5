#pragma once
// The library's e-mail object: one e-mail model filled through the public operations
// (texts are XStrings read as UTF-8), each under the object's lock and in its own log
// context of the object's log, plus the unlocked operations the mail manager calls
// while it prepares a send. A failed operation leaves the model as it was, except for a
// charset chosen on the way for non-ASCII text.
#include <cstdint>

#include "foundation/ClsBase.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/TarnvikCritSec.h"
#include "foundation/XString.h"
#include "pki/crypt/CryptoSettings2.h"
#include "pki/store/SystemCerts.h"

class DataBuffer;
class Email2;
class LogBase;
class StringBuffer;

class ClsEmail : public ClsBase, public TarnvikCritSec {
public:
    static ClsEmail* createNew();   // null when memory runs out
    ~ClsEmail() override;
    ClsEmail(const ClsEmail&) = delete;
    ClsEmail& operator=(const ClsEmail&) = delete;

    // A fresh model with the default header fields in place of the present one.
    virtual void clearEmail();

    // Public operations. Body becomes HTML when the e-mail is text/html or the text holds
    // "<html>" in any case; recipients need a non-empty address, nothing more.
    void Body(XString& text);
    bool Charset(XString& name);
    void setFromAddress(XString& address);   // no log; ignored without an at sign
    void put_FromName(XString& name);
    void setReturnReceipt(bool on);
    void Subject(XString& text);
    bool AddTo(XString& name, XString& address);
    bool AddCC(XString& name, XString& address);
    bool AddBcc(XString& name, XString& address);
    bool AddFileAttachment(XString& path, XString& contentType);
    bool AddRelatedFile(XString& path, XString& contentId);   // the Content-ID without "<" ">"
    bool AddHeaderField(XString& name, XString& value);
    void SetHtmlBody(XString& html);
    // The text as the plain alternative of the body: beside the HTML in a multipart/alternative
    // part, replacing a plain alternative there is; false when the part cannot be made.
    bool AddPlainTextAlternativeBody(XString& text);
    // Comma-separated lists (";" separates when there is no comma).
    bool AddMultipleTo(XString& list);
    bool AddMultipleBcc(XString& list);
    // The bytes, in the named charset, as the body of that content type.
    bool setMbTextBody(const char* charset, const DataBuffer& bytes, const char* contentType, LogBase& log);
    // The code page of the e-mail's charset, choosing one for the text when it has none
    // (0 for ASCII text).
    int32_t chooseCharsetForText(XString& text, LogBase& log);

    // For the mail manager; no lock of their own except where noted.
    Email2* getEmailForSending(bool& replaced);   // a missing model is replaced by an empty one
    bool hasReplacePatterns() const { return m_replacements.getSize() > 0; }
    Email2* cloneWithReplacements(LogBase& log);
    void getBounceAddress(StringBuffer& out);
    void getAllRecipients(ExtPtrArray& list, LogBase& log);
    bool hasHeaderField(const char* name, LogBase& log);
    bool getHeaderField(const char* name, StringBuffer& out, LogBase& log);
    bool getHeaderFieldX(const char* name, XString& out, LogBase& log);
    void removeHeaderField(const char* name);
    bool addHeaderFieldUtf8(const char* name, const char* value, LogBase& log);
    void clearTo();    // locked
    void clearCC();    // locked
    void clearBcc();   // locked
    void getSigningHashAlg(XString& out);   // locked; "sha1" when the e-mail names none
    // The copy that is sent is signed and/or encrypted (S/MIME) as these ask. Locked.
    void setSendSigned(bool on);
    void setSendEncrypted(bool on);

    // S/MIME settings of the e-mail: the crypt object's algorithm id and key length for
    // encryption (8 and 128: RC2), the hash id for signing (1: SHA-1), the provider, and
    // the certificates and keys its signer and recipients are looked up in.
    int32_t smimeCryptAlg = 8;
    int32_t smimeKeyLength = 128;
    int32_t smimeHashAlg = 1;
    CryptoSettings2 cryptoSettings;
    SystemCertsHolder certs;

private:
    ClsEmail();
    bool checkEmailObject();
    void logAttention();
    bool addToOrCc(int32_t kind, const char* method, XString& name, XString& address);
    bool addRecipientChecked(int32_t kind, XString& name, XString& address);
    bool addMultiple(int32_t kind, const char* method, XString& list);

    Email2* m_email = nullptr;
    XString m_preferredCharset;
    ExtPtrArray m_replacements;   // StringPair records applied to the copy that is sent
};
