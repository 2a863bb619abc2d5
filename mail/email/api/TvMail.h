#pragma once
// The library's public mail classes, the only part of it the application includes.
// Texts go in and out as NUL-terminated UTF-16 (a null pointer reads as an empty text);
// a text result lives in a TvString and stays valid until that string changes. Each
// wrapper owns one implementation object and forwards to it; failures answer false or
// null and leave their reasons in that object's log, which SaveLastError writes out as
// XML. A wrapper whose implementation could not be made (memory ran out) answers false
// or null from every operation. One wrapper is used from one thread at a time.
#include <cstdint>

#include "foundation/ProgressEvent.h"

class ClsBase;
class ClsCrypt2;
class ClsEmail;
class ClsMailMan;
class XString;

class TvObject {
public:
    TvObject() = default;
    TvObject(const TvObject&) = delete;
    TvObject& operator=(const TvObject&) = delete;
    virtual ~TvObject();
};

class TvString : public TvObject {
public:
    TvString();
    ~TvString() override;
    const char16_t* getString();   // null when memory ran out at construction
    void clear();                  // empties the text and frees its memory
    XString* text() { return m_text; }

private:
    XString* m_text;
};

// The base of the wrappers: the implementation's log and a ring of ten result strings, so
// a returned text stays valid through the next nine text results of the same object.
class TvWideCharBase : public TvObject {
public:
    ~TvWideCharBase() override;
    bool SaveLastError(const char16_t* path);   // false for an empty or blank path

protected:
    TvWideCharBase() = default;
    void setImplBase(ClsBase* implBase) { m_implBase = implBase; }
    // The next slot of the ring, emptied; null when its string cannot be made.
    TvString* nextResult();

private:
    static constexpr int32_t kResultSlots = 10;
    ClsBase* m_implBase = nullptr;
    int32_t m_resultIndex = 0;
    TvString* m_results[kResultSlots] = {};
};

class TvEmailW : public TvWideCharBase {
public:
    TvEmailW();
    ~TvEmailW() override;

    void put_Body(const char16_t* text);   // HTML when the text holds "<html>" in any case
    void put_Charset(const char16_t* charset);
    void put_FromAddress(const char16_t* address);
    void put_FromName(const char16_t* name);
    void put_ReturnReceipt(bool on);
    void put_Subject(const char16_t* text);
    bool AddTo(const char16_t* name, const char16_t* address);
    bool AddCC(const char16_t* name, const char16_t* address);
    bool AddBcc(const char16_t* name, const char16_t* address);
    bool AddFileAttachment(const char16_t* path, TvString& contentType);
    bool AddRelatedFile(const char16_t* path, TvString& contentId);   // ready for "cid:"
    void AddHeaderField(const char16_t* name, const char16_t* value);
    void SetHtmlBody(const char16_t* html);
    bool AddPlainTextAlternativeBody(const char16_t* text);   // the text beside the HTML body

    ClsEmail* implementation() { return m_impl; }

private:
    ClsEmail* m_impl;
};

class TvMailManProgressW;

class TvMailManW : public TvWideCharBase {
public:
    TvMailManW();
    ~TvMailManW() override;

    void put_SmtpHost(const char16_t* host);
    void put_SmtpUsername(const char16_t* login);
    void put_SmtpPassword(const char16_t* password);
    // OAuth 2 access token: logs in with XOAUTH2 (with the login name) where the server offers it.
    void put_SmtpAccessToken(const char16_t* token);
    void put_SmtpPort(int port);
    void put_SmtpSsl(bool on);     // implicit TLS
    void put_StartTLS(bool on);    // STARTTLS after the greeting
    // Off by default: on, a TLS server must show a chain to a trusted root and the host's name.
    void put_RequireSslCertVerify(bool on);
    bool get_RequireSslCertVerify();
    // How often, in milliseconds, a send asks the progress callbacks whether to stop, also
    // while it waits on the server; 0 (the default): only as the message advances.
    void put_HeartbeatMs(int ms);
    bool SendEmail(TvEmailW& email);
    bool SendEmail(TvEmailW* email);   // false for null

    // Progress callbacks for the sends that follow; owned: deleted with this object.
    void setProgress(TvMailManProgressW* progress, bool owns);
    ClsMailMan* implementation() { return m_impl; }

private:
    ClsMailMan* m_impl;
    bool m_ownsProgress = false;
    TvMailManProgressW* m_progress = nullptr;
};

// Progress callbacks; the defaults do nothing and leave the abort flag as they find it.
// Before a send's first percentage, ProgressInfo("SendTotal", n) gives the amount the
// percentages are of: the message's bytes and a few units per command.
class TvBaseProgressW : public TvObject {
public:
    virtual void AbortCheck(bool* abort);
    virtual void PercentDone(int percent, bool* abort);
    virtual void ProgressInfo(const char16_t* name, const char16_t* value);
};

class TvMailManProgressW : public TvBaseProgressW {
public:
    virtual void SixTextEvent(const char16_t* t1, const char16_t* t2, const char16_t* t3, const char16_t* t4,
                              const char16_t* t5, const char16_t* t6, int32_t value);
};

// What the mail manager sees of a TvMailManProgressW: 8-bit events become wide ones, and
// the abort flag is false unless the sink sets it.
class TvMailManCbW : public ProgressEvent {
public:
    explicit TvMailManCbW(TvMailManProgressW* sink) : m_sink(sink) {}
    void percentDone(int32_t percent, bool& abort) override;
    void abortCheck(bool& abort) override;
    void progressInfo(const char* name, const char* value) override;
    void sixTextEvent(const char* t1, const char* t2, const char* t3, const char* t4, const char* t5,
                      const char* t6, int32_t value) override;

private:
    TvMailManProgressW* m_sink;   // not owned
};

// Symmetric decryption of encoded text with a key and IV given as encoded text; keys
// from passwords and random bytes, in the same encoding.
class TvCrypt2W : public TvWideCharBase {
public:
    TvCrypt2W();
    ~TvCrypt2W() override;

    void put_CipherMode(const char16_t* mode);
    void put_CryptAlgorithm(const char16_t* algorithm);
    void put_EncodingMode(const char16_t* encoding);
    void put_KeyLength(int bits);
    void put_PaddingScheme(int scheme);
    void SetEncodedKey(const char16_t* key, const char16_t* encoding);
    void SetEncodedIV(const char16_t* iv, const char16_t* encoding);
    bool DecryptStringENC(const char16_t* encoded, TvString& plain);
    // The plaintext in the result ring; null on failure.
    const char16_t* decryptStringENC(const char16_t* encoded);
    // PBKDF2 with HMAC over the named hash ("sha256") from the password's UTF-8 bytes; the
    // salt is read and the keyBytes-long key written in the EncodingMode.
    bool Pbkdf2(const char16_t* password, const char16_t* hashName, const char16_t* salt, int iterations,
                int keyBytes, TvString& key);
    bool GenRandomBytesENC(int count, TvString& bytes);   // from the library's random source
    ClsCrypt2* implementation() { return m_impl; }

private:
    ClsCrypt2* m_impl;
};
