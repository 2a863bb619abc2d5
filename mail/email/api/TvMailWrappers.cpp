// TvEmailW and TvMailManW: each call converts its texts and forwards to the implementation.
#include "email/api/ClsEmail.h"
#include "email/api/ClsMailMan.h"
#include "email/api/TvMail.h"
#include "email/api/WideArgs.h"
#include "foundation/XString.h"

// The implementation is created here and registered as the base. Every wrapper method below tests
// m_impl for null first, and then does nothing or returns false.
TvEmailW::TvEmailW() : m_impl(ClsEmail::createNew()) { setImplBase(m_impl); }

// The wrapper owns the implementation that its constructor created.
TvEmailW::~TvEmailW() {
    delete m_impl;
    m_impl = nullptr;
}

void TvEmailW::put_Body(const char16_t* text) {
    // The WideArg temporary lives until the end of the full expression, so the converted text is
    // wiped only after the implementation call returns. A null text reaches the implementation as
    // empty.
    if (m_impl) m_impl->Body(WideArg(text));
}

void TvEmailW::put_Charset(const char16_t* charset) {
    if (m_impl) m_impl->Charset(WideArg(charset));
}

void TvEmailW::put_FromAddress(const char16_t* address) {
    if (m_impl) m_impl->setFromAddress(WideArg(address));
}

void TvEmailW::put_FromName(const char16_t* name) {
    if (m_impl) m_impl->put_FromName(WideArg(name));
}

void TvEmailW::put_ReturnReceipt(bool on) {
    if (m_impl) m_impl->setReturnReceipt(on);
}

void TvEmailW::put_Subject(const char16_t* text) {
    if (m_impl) m_impl->Subject(WideArg(text));
}

bool TvEmailW::AddTo(const char16_t* name, const char16_t* address) {
    return m_impl && m_impl->AddTo(WideArg(name), WideArg(address));
}

bool TvEmailW::AddCC(const char16_t* name, const char16_t* address) {
    return m_impl && m_impl->AddCC(WideArg(name), WideArg(address));
}

bool TvEmailW::AddBcc(const char16_t* name, const char16_t* address) {
    return m_impl && m_impl->AddBcc(WideArg(name), WideArg(address));
}

bool TvEmailW::AddFileAttachment(const char16_t* path, TvString& contentType) {
    // The implementation writes the attachment's content type into contentType's text. When the
    // TvString has no text, WideOut gives it a scratch text that is dropped on return.
    return m_impl && m_impl->AddFileAttachment(WideArg(path), WideOut(contentType));
}

bool TvEmailW::AddRelatedFile(const char16_t* path, TvString& contentId) {
    return m_impl && m_impl->AddRelatedFile(WideArg(path), WideOut(contentId));
}

void TvEmailW::AddHeaderField(const char16_t* name, const char16_t* value) {
    if (m_impl) m_impl->AddHeaderField(WideArg(name), WideArg(value));
}

void TvEmailW::SetHtmlBody(const char16_t* html) {
    if (m_impl) m_impl->SetHtmlBody(WideArg(html));
}

bool TvEmailW::AddPlainTextAlternativeBody(const char16_t* text) {
    return m_impl && m_impl->AddPlainTextAlternativeBody(WideArg(text));
}

TvMailManW::TvMailManW() : m_impl(ClsMailMan::createNewObject()) { setImplBase(m_impl); }

// The progress object is deleted only when the last call to setProgress passed owns as true.
TvMailManW::~TvMailManW() {
    delete m_impl;
    m_impl = nullptr;
    if (m_ownsProgress) delete m_progress;
    m_progress = nullptr;
}

void TvMailManW::put_SmtpHost(const char16_t* host) {
    if (m_impl) m_impl->put_SmtpHost(WideArg(host));
}

void TvMailManW::put_SmtpUsername(const char16_t* login) {
    if (m_impl) m_impl->put_SmtpUsername(WideArg(login));
}

void TvMailManW::put_SmtpPassword(const char16_t* password) {
    if (m_impl) m_impl->put_SmtpPassword(WideArg(password));
}

void TvMailManW::put_SmtpAccessToken(const char16_t* token) {
    if (m_impl) m_impl->put_SmtpAccessToken(WideArg(token));
}

void TvMailManW::put_SmtpPort(int port) {
    if (m_impl) m_impl->put_SmtpPort(port);
}

void TvMailManW::put_SmtpSsl(bool on) {
    if (m_impl) m_impl->put_SmtpSsl(on);
}

void TvMailManW::put_StartTLS(bool on) {
    if (m_impl) m_impl->put_StartTLS(on);
}

void TvMailManW::put_RequireSslCertVerify(bool on) {
    if (m_impl) m_impl->put_RequireSslCertVerify(on);
}

void TvMailManW::put_HeartbeatMs(int ms) {
    // Negative intervals are clamped: -250 is stored as 0, and 250 is stored as 250.
    if (m_impl) m_impl->abortCheckIntervalMs = ms < 0 ? 0 : ms;
}

bool TvMailManW::get_RequireSslCertVerify() { return m_impl && m_impl->get_RequireSslCertVerify(); }

// A null pointer returns false without touching either implementation.
bool TvMailManW::SendEmail(TvEmailW* email) { return email && SendEmail(*email); }

bool TvMailManW::SendEmail(TvEmailW& email) {
    // Both implementations must exist; a wrapper whose ClsEmail is missing sends nothing.
    if (!m_impl || !email.implementation()) return false;
    // The adaptor lives on the stack for the length of the send. It is passed only when a progress
    // object is set, so otherwise the implementation gets null.
    TvMailManCbW adaptor(m_progress);
    return m_impl->SendEmail(*email.implementation(), m_progress ? &adaptor : nullptr);
}

void TvMailManW::setProgress(TvMailManProgressW* progress, bool owns) {
    // An owned previous object is deleted unless it is the same object being set again. The new
    // owns flag then replaces the old one.
    if (m_ownsProgress && m_progress != progress) delete m_progress;
    m_progress = progress;
    m_ownsProgress = owns;
}
