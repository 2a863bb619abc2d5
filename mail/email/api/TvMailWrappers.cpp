// TvEmailW and TvMailManW: each call converts its texts and forwards to the implementation.
#include "email/api/ClsEmail.h"
#include "email/api/ClsMailMan.h"
#include "email/api/TvMail.h"
#include "foundation/XString.h"

namespace {

// A UTF-16 argument as the XString the implementation reads; null reads as empty.
class Arg {
public:
    explicit Arg(const char16_t* text) { m_text.setFromWideStr(text); }
    ~Arg() { m_text.secureClear(); }
    Arg(const Arg&) = delete;
    Arg& operator=(const Arg&) = delete;
    operator XString&() { return m_text; }

private:
    XString m_text;
};

// The TvString's text, or a scratch text when the TvString has none.
class OutArg {
public:
    explicit OutArg(TvString& target) : m_text(target.text() ? *target.text() : m_scratch) {}
    operator XString&() { return m_text; }

private:
    XString m_scratch;
    XString& m_text;
};

}  // namespace

TvEmailW::TvEmailW() : m_impl(ClsEmail::createNew()) { setImplBase(m_impl); }

TvEmailW::~TvEmailW() {
    delete m_impl;
    m_impl = nullptr;
}

void TvEmailW::put_Body(const char16_t* text) {
    if (m_impl) m_impl->Body(Arg(text));
}

void TvEmailW::put_Charset(const char16_t* charset) {
    if (m_impl) m_impl->Charset(Arg(charset));
}

void TvEmailW::put_FromAddress(const char16_t* address) {
    if (m_impl) m_impl->setFromAddress(Arg(address));
}

void TvEmailW::put_FromName(const char16_t* name) {
    if (m_impl) m_impl->put_FromName(Arg(name));
}

void TvEmailW::put_ReturnReceipt(bool on) {
    if (m_impl) m_impl->setReturnReceipt(on);
}

void TvEmailW::put_Subject(const char16_t* text) {
    if (m_impl) m_impl->Subject(Arg(text));
}

bool TvEmailW::AddTo(const char16_t* name, const char16_t* address) {
    return m_impl && m_impl->AddTo(Arg(name), Arg(address));
}

bool TvEmailW::AddCC(const char16_t* name, const char16_t* address) {
    return m_impl && m_impl->AddCC(Arg(name), Arg(address));
}

bool TvEmailW::AddBcc(const char16_t* name, const char16_t* address) {
    return m_impl && m_impl->AddBcc(Arg(name), Arg(address));
}

bool TvEmailW::AddFileAttachment(const char16_t* path, TvString& contentType) {
    return m_impl && m_impl->AddFileAttachment(Arg(path), OutArg(contentType));
}

bool TvEmailW::AddRelatedFile(const char16_t* path, TvString& contentId) {
    return m_impl && m_impl->AddRelatedFile(Arg(path), OutArg(contentId));
}

void TvEmailW::AddHeaderField(const char16_t* name, const char16_t* value) {
    if (m_impl) m_impl->AddHeaderField(Arg(name), Arg(value));
}

void TvEmailW::SetHtmlBody(const char16_t* html) {
    if (m_impl) m_impl->SetHtmlBody(Arg(html));
}

TvMailManW::TvMailManW() : m_impl(ClsMailMan::createNewObject()) { setImplBase(m_impl); }

TvMailManW::~TvMailManW() {
    delete m_impl;
    m_impl = nullptr;
    if (m_ownsProgress) delete m_progress;
    m_progress = nullptr;
}

void TvMailManW::put_SmtpHost(const char16_t* host) {
    if (m_impl) m_impl->put_SmtpHost(Arg(host));
}

void TvMailManW::put_SmtpUsername(const char16_t* login) {
    if (m_impl) m_impl->put_SmtpUsername(Arg(login));
}

void TvMailManW::put_SmtpPassword(const char16_t* password) {
    if (m_impl) m_impl->put_SmtpPassword(Arg(password));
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

bool TvMailManW::get_RequireSslCertVerify() { return m_impl && m_impl->get_RequireSslCertVerify(); }

bool TvMailManW::SendEmail(TvEmailW* email) { return email && SendEmail(*email); }

bool TvMailManW::SendEmail(TvEmailW& email) {
    if (!m_impl || !email.implementation()) return false;
    TvMailManCbW adaptor(m_progress);
    return m_impl->SendEmail(*email.implementation(), m_progress ? &adaptor : nullptr);
}

void TvMailManW::setProgress(TvMailManProgressW* progress, bool owns) {
    if (m_ownsProgress && m_progress != progress) delete m_progress;
    m_progress = progress;
    m_ownsProgress = owns;
}
