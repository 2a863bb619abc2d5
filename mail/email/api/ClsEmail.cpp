/*
 * Implements the e-mail object over one Email2 model held in m_email. Most public operations take
 * the object's lock, open a log context through MethodFrame and check that the model exists. They
 * then trim their XString input, read it as UTF-8 and hand it to the model. Text with a byte of
 * 0x80 or above first passes through chooseCharsetForText, which keeps a charset the body already
 * has and otherwise picks one from the text's scripts and applies it to the model. The unlocked
 * helpers further down serve the mail manager, which reads headers, recipients and a replaced
 * clone while it sends.
 */
#include "email/api/ClsEmail.h"

#include <new>

#include "email/message/Email2.h"
#include "foundation/AllocSeam.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringPair.h"
#include "text/Charset.h"
#include "text/EncodingConvert.h"
#include "text/UnicodeInfo.h"

namespace {

// Recipient kinds passed to the model's recipient calls; To and CC share addToOrCc, and Bcc has
// its own path.
constexpr int32_t kTo = 1, kCc = 2, kBcc = 3;
constexpr int kUtf8CodePage = 65001;

// Scans the UTF-8 form byte by byte; any byte of 0x80 or above means non-ASCII text, since every
// multi-byte UTF-8 sequence consists only of such bytes.
bool hasHighByte(XString& text) {
    const StringBuffer& utf8 = text.getUtf8Sb();
    for (uint32_t i = 0; i < utf8.getSize(); ++i)
        if (utf8.charAt(i) >= 0x80) return true;
    return false;
}

// Leaves the method's log context on every return path.
class MethodFrame {
public:
    // Enters the method's log context at construction; the destructor leaves it, so early returns
    // stay balanced.
    MethodFrame(ClsBase& object, LogBase& log, const char* method) : m_log(log) { object.enterMethodLog(method, log); }
    ~MethodFrame() { m_log.leaveContext(); }
    MethodFrame(const MethodFrame&) = delete;
    MethodFrame& operator=(const MethodFrame&) = delete;

private:
    LogBase& m_log;
};

}  // namespace

// The constructor may fail to build the model; such an object is deleted here, so a non-null
// result always has a model.
ClsEmail* ClsEmail::createNew() {
    if (AllocSeam::allocationFails()) return nullptr;
    ClsEmail* email = new (std::nothrow) ClsEmail();
    if (email && !email->m_email) {
        delete email;
        return nullptr;
    }
    return email;
}

// The replacement list owns its StringPair records.
ClsEmail::ClsEmail() : m_email(Email2::createNew()) { m_replacements.ownsItems = true; }

ClsEmail::~ClsEmail() {
    CritSecExitor lock(this);
    delete m_email;
    m_email = nullptr;
}

// If Email2::createNew fails here, m_email stays null, which is why each operation checks it.
void ClsEmail::clearEmail() {
    delete m_email;
    m_email = Email2::createNew();
}

bool ClsEmail::checkEmailObject() {
    if (m_email) return true;
    m_log.logError("No internal email object");
    return false;
}

void ClsEmail::logAttention() {
    m_log.logInfo("ATTENTION: This is the last-error information for the Email object, NOT the MailMan or Imap objects.");
}

// Returns early with the body's existing code page and never changes it; only when there is none
// does the text decide.
int32_t ClsEmail::chooseCharsetForText(XString& text, LogBase& log) {
    if (!m_email) return 0;
    if (const int32_t codePage = m_email->findBodyCharsetCodePage()) {
        if (log.verboseLogging) {
            log.logInfo("Email charset already defined.");
            StringBuffer name;
            _tvCharset::codePageToCharsetName(codePage, name);
            log.logDataSb("charset", name);
        }
        return codePage;
    }
    if (text.isEmpty()) return 0;
    XString copy;
    copy.copyFromX(text);
    // The UTF-16 size counts the two-byte terminator: "abc" gives 8 bytes, so 8/2 - 1 = 3
    // characters are counted; fewer than 2 bytes counts none.
    const uint32_t bytes = copy.getUtf16Db().getSize();   // with its terminator
    UnicodeInfo counts;
    counts.countCharsByScript(copy.getUtf16(), bytes >= 2 ? bytes / 2 - 1 : 0);
    _tvCharset chosen;
    // A non-empty preferred charset is offered to SuggestCharset as its first choice.
    counts.SuggestCharset(chosen, m_preferredCharset.isEmpty() ? nullptr : m_preferredCharset.getUtf8(), log,
                          log.verboseLogging);
    // A code page of 0 means no charset was chosen, and the model is left unchanged.
    if (chosen.getCodePage() == 0) return 0;
    m_email->applyCharset(chosen, log);
    if (log.verboseLogging) {
        log.logInfo("No email charset defined yet.");
        log.logData("usingCharset", chosen.getName());
    }
    return chosen.getCodePage();
}

void ClsEmail::Body(XString& text) {
    CritSecExitor lock(this);
    MethodFrame frame(*this, m_log, "Body");
    if (!checkEmailObject()) return;
    logAttention();
    StringBuffer contentType;
    m_email->getContentType(contentType);
    if (!contentType.beginsWithNoCase("text/")) contentType.setString("text/plain");
    if (!contentType.equalsIgnoreCase("text/html") && text.containsSubstringNoCaseUtf8("<html>"))
        contentType.setString("text/html");
    // A non-empty micalg read before the body is replaced is written back after it.
    StringBuffer micalg;
    m_email->getMicalg(micalg);
    const StringBuffer& utf8 = text.getUtf8Sb();
    DataBuffer bytes;
    bytes.borrowData(utf8.getString(), utf8.getSize());
    setMbTextBody("utf-8", bytes, contentType.getString(), m_log);
    if (micalg.getSize() != 0) m_email->setMicalg(micalg.getString());
}

// Goes through setMbTextBody without a model check; without a model that call returns false, and
// the result is dropped.
void ClsEmail::SetHtmlBody(XString& html) {
    CritSecExitor lock(this);
    MethodFrame frame(*this, m_log, "SetHtmlBody");
    const StringBuffer& utf8 = html.getUtf8Sb();
    DataBuffer bytes;
    bytes.borrowData(utf8.getString(), utf8.getSize());
    setMbTextBody("utf-8", bytes, "text/html", m_log);
}

// The text is copied into its own buffer, and a failed append returns false before the model is
// touched.
bool ClsEmail::AddPlainTextAlternativeBody(XString& text) {
    CritSecExitor lock(this);
    MethodFrame frame(*this, m_log, "AddPlainTextAlternativeBody");
    if (!checkEmailObject()) return false;
    DataBuffer utf8;
    if (!utf8.append(text.getUtf8Sb().getString(), text.getUtf8Sb().getSize())) return false;
    const StringBuffer type("text/plain");
    return m_email->addAlternativeBody(utf8, true, type,
                                       m_preferredCharset.isEmpty() ? nullptr : m_preferredCharset.getUtf8(), nullptr,
                                       m_log);
}

// Converts the bytes from the named charset to UTF-8 (code page 65001) before the model stores
// them, so the body is always kept as UTF-8.
bool ClsEmail::setMbTextBody(const char* charset, const DataBuffer& bytes, const char* contentType, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor context(log, "setMbTextBody");
    if (!m_email) return false;
    log.logData("charset", charset);
    DataBuffer utf8;
    EncodingConvert convert;
    convert.convertFromCharsetName(charset, kUtf8CodePage, bytes.getData(), bytes.getSize(), utf8, log);
    // Three or four bytes may legitimately convert to nothing (a lone byte-order mark).
    if (utf8.getSize() == 0 && bytes.getSize() > 4) {
        log.logError("Failed to convert to internal utf-8 representation.");
        return false;
    }
    const StringBuffer type(contentType);
    return m_email->setBody(utf8, true, type, m_preferredCharset.isEmpty() ? nullptr : m_preferredCharset.getUtf8(),
                            nullptr, log);
}

// Applies the name to the HTML part, the plain part and the whole e-mail, in that order.
bool ClsEmail::Charset(XString& name) {
    if (!m_email) return false;
    CritSecExitor lock(this);
    MethodFrame frame(*this, m_log, "Charset");
    m_email->setHtmlCharsetByName(name.getUtf8(), m_log);
    m_email->setPlainCharsetByName(name.getUtf8(), m_log);
    m_email->setCharsetByName(name.getUtf8(), m_log);
    return true;
}

// The charset is chosen from the text as given. CR and LF are then dropped so the subject stays on
// one header line: "Hi\r\nBcc: x" becomes "HiBcc: x".
void ClsEmail::Subject(XString& text) {
    if (!m_email) return;
    CritSecExitor lock(this);
    MethodFrame frame(*this, m_log, "Subject");
    logAttention();
    chooseCharsetForText(text, m_log);
    StringBuffer subject(text.getUtf8());
    subject.removeCharOccurrences('\r');
    subject.removeCharOccurrences('\n');
    m_email->setHeaderField("Subject", subject.getString(), m_log);
}

// Only a name with non-ASCII bytes can set the e-mail's charset; a plain ASCII name leaves it as
// it was.
void ClsEmail::put_FromName(XString& name) {
    if (!m_email) return;
    CritSecExitor lock(this);
    MethodFrame frame(*this, m_log, "put_FromName");
    logAttention();
    XString trimmed;
    trimmed.copyFromX(name);
    trimmed.trimWhitespace();
    if (hasHighByte(trimmed)) chooseCharsetForText(trimmed, m_log);
    m_email->setFromName(trimmed.getUtf8(), m_log);
}

// Logs nothing: the model's call writes to a LogNull.
void ClsEmail::setFromAddress(XString& address) {
    CritSecExitor lock(this);
    XString trimmed;
    trimmed.copyFromX(address);
    trimmed.trimWhitespace();
    LogNull quiet;
    if (m_email) m_email->setFromAddress(trimmed.getUtf8(), quiet);
}

// Turning the receipt off removes both the marker field and Disposition-Notification-To.
void ClsEmail::setReturnReceipt(bool on) {
    CritSecExitor lock(this);
    if (!m_email) return;
    LogNull quiet;
    if (on) {
        m_email->setHeaderField("TVX-ReturnReceipt", "YES", quiet);
    } else {
        m_email->removeHeaderField("TVX-ReturnReceipt");
        m_email->removeHeaderField("Disposition-Notification-To");
    }
}

bool ClsEmail::AddTo(XString& name, XString& address) { return addToOrCc(kTo, "AddTo", name, address); }

bool ClsEmail::AddCC(XString& name, XString& address) { return addToOrCc(kCc, "AddCC", name, address); }

bool ClsEmail::addToOrCc(int32_t kind, const char* method, XString& name, XString& address) {
    CritSecExitor lock(this);
    MethodFrame frame(*this, m_log, method);
    if (!checkEmailObject()) return false;
    logAttention();
    XString trimmedName, trimmedAddress;
    trimmedName.copyFromX(name);
    trimmedName.trimWhitespace();
    trimmedAddress.copyFromX(address);
    trimmedAddress.trimWhitespace();
    if (trimmedName.equalsX(trimmedAddress)) trimmedName.clear();
    if (hasHighByte(trimmedName)) chooseCharsetForText(trimmedName, m_log);
    return addRecipientChecked(kind, trimmedName, trimmedAddress);
}

bool ClsEmail::AddBcc(XString& name, XString& address) {
    CritSecExitor lock(this);
    MethodFrame frame(*this, m_log, "AddBcc");
    if (!checkEmailObject()) return false;
    logAttention();
    // A Bcc name is never written into the message, so it chooses no charset.
    XString trimmedName, trimmedAddress;
    trimmedName.copyFromX(name);
    trimmedName.trimWhitespace();
    trimmedAddress.copyFromX(address);
    trimmedAddress.trimWhitespace();
    return addRecipientChecked(kBcc, trimmedName, trimmedAddress);
}

// Expects a model, which every caller has already checked. The name and address are logged a
// second time after a rejected address, so the error sits next to them.
bool ClsEmail::addRecipientChecked(int32_t kind, XString& name, XString& address) {
    m_log.logDataX("name", name);
    m_log.logDataX("address", address);
    if (address.isEmpty()) {
        m_log.logError("No Email Address was provided");
        return false;
    }
    if (m_email->addRecipient(kind, name.getUtf8(), address.getUtf8(), m_log)) return true;
    m_log.logError("invalid email address");
    m_log.logDataX("name", name);
    m_log.logDataX("address", address);
    return false;
}

bool ClsEmail::AddMultipleTo(XString& list) { return addMultiple(kTo, "AddMultipleTo", list); }

bool ClsEmail::AddMultipleBcc(XString& list) { return addMultiple(kBcc, "AddMultipleBcc", list); }

// Semicolons become separators only when there is no comma: "a@x;b@y" becomes "a@x,b@y", but
// "a@x,b@y;c@z" is passed on as it is. Success needs at least one address accepted by the model.
bool ClsEmail::addMultiple(int32_t kind, const char* method, XString& list) {
    CritSecExitor lock(this);
    MethodFrame frame(*this, m_log, method);
    if (!checkEmailObject()) return false;
    StringBuffer addresses(list.getUtf8());
    addresses.trimWhitespace();
    if (!addresses.containsChar(',')) addresses.replaceChar(';', ',');
    m_log.logDataSb("addresses", addresses);
    if (addresses.getSize() == 0) {
        m_log.logError("No Email Address was provided");
        return false;
    }
    if (m_email->addRecipientsFromList(kind, addresses.getString(), m_log) > 0) return true;
    m_log.logError("No valid email addresses in the following string:");
    m_log.logError(addresses.getString());
    return false;
}

// The output is cleared first, so it is empty on every failure, including a missing model.
bool ClsEmail::AddFileAttachment(XString& path, XString& contentType) {
    contentType.clear();
    CritSecExitor lock(this);
    MethodFrame frame(*this, m_log, "AddFileAttachment");
    if (!checkEmailObject()) return false;
    m_log.logDataX("path", path);
    StringBuffer chosen;
    if (!m_email->addFileAttachment(path, nullptr, chosen, m_log)) {
        m_log.logError("Failed to add file attachment");
        logSuccessFailure(false);
        return false;
    }
    contentType.setFromSbUtf8(chosen);
    m_log.logDataSb("contentType", chosen);
    logSuccessFailure(true);
    return true;
}

// The output is cleared first. On success the Content-ID loses its angle brackets: "<part1@host>"
// is returned as "part1@host".
bool ClsEmail::AddRelatedFile(XString& path, XString& contentId) {
    contentId.clear();
    CritSecExitor lock(this);
    MethodFrame frame(*this, m_log, "AddRelatedFile");
    if (!checkEmailObject()) return false;
    Email2* part = Email2::createRelatedFromFile(path, nullptr, m_log);
    if (!part) {
        m_log.logError("Failed to add related file");
        return false;
    }
    StringBuffer id;
    part->getContentId(id);
    m_email->addRelatedPart(part, m_log);
    id.removeCharOccurrences('<');
    id.removeCharOccurrences('>');
    m_log.logDataSb("ContentID", id);
    contentId.setFromSbUtf8(id);
    return true;
}

bool ClsEmail::AddHeaderField(XString& name, XString& value) {
    CritSecExitor lock(this);
    MethodFrame frame(*this, m_log, "AddHeaderField");
    if (!checkEmailObject()) return false;
    return addHeaderFieldUtf8(name.getUtf8(), value.getUtf8(), m_log);
}

// The field name is compared after trimming and in any case. Content-Transfer-Encoding sets the
// text encoding instead of adding a header, while other names are passed on untrimmed. Returns
// true whenever a model exists.
bool ClsEmail::addHeaderFieldUtf8(const char* name, const char* value, LogBase& log) {
    if (!m_email) return false;
    XString text;
    text.setFromUtf8(value);
    if (hasHighByte(text)) chooseCharsetForText(text, log);
    StringBuffer trimmed(name);
    trimmed.trimWhitespace();
    if (trimmed.equalsIgnoreCase("content-transfer-encoding"))
        m_email->setTextTransferEncoding(value, log);
    else
        m_email->setHeaderFieldEx(name, value, false, log);
    return true;
}

// replaced is true only when a missing model was rebuilt successfully; a failed rebuild returns
// null with replaced false.
Email2* ClsEmail::getEmailForSending(bool& replaced) {
    replaced = false;
    if (!m_email) {
        m_email = Email2::createNew();
        replaced = m_email != nullptr;
    }
    return m_email;
}

// Logs each name/value pair, skipping null entries, then asks the model for a copy with the pairs
// applied, leaving m_email unchanged.
Email2* ClsEmail::cloneWithReplacements(LogBase& log) {
    if (!m_email) return nullptr;
    LogContextExitor context(log, "cloneWithReplacements");
    for (int32_t i = 0; i < m_replacements.getSize(); ++i) {
        const auto* pair = static_cast<const StringPair*>(m_replacements.elementAt(i));
        if (!pair) continue;
        StringBuffer line("Replacing [");
        line.append3(pair->getName(), "] with [", pair->getValue());
        line.append("]");
        log.logInfo(line.getString());
    }
    return m_email->cloneAndReplace(m_replacements, log);
}

// The same replacement pairs applied to the copy that is sent are applied to the bounce address.
void ClsEmail::getBounceAddress(StringBuffer& out) {
    if (!m_email) return;
    LogNull quiet;
    m_email->getBounceAddress(out, quiet);
    Email2::applyReplacements(m_replacements, out);
}

void ClsEmail::getAllRecipients(ExtPtrArray& list, LogBase& log) {
    if (m_email) m_email->getAllRecipientAddresses(list, &m_replacements, log);
}

bool ClsEmail::hasHeaderField(const char* name, LogBase&) { return m_email && m_email->hasHeaderField(name); }

// Names that are null, or empty after trimming, fail before any lookup; " Subject " is looked up
// as "Subject".
bool ClsEmail::getHeaderField(const char* name, StringBuffer& out, LogBase& log) {
    if (!name) {
        log.logError("Field name is missing");
        return false;
    }
    if (!m_email) {
        log.logError("This is an empty email object.");
        return false;
    }
    StringBuffer trimmed(name);
    trimmed.trimWhitespace();
    if (trimmed.getSize() == 0) {
        log.logError("Field name is missing");
        return false;
    }
    if (m_email->getHeaderField(trimmed.getString(), out, log)) return true;
    log.logError("Header field does not exist");
    log.logDataSb("fieldName", trimmed);
    return false;
}

// out is set from value whether or not the field was found.
bool ClsEmail::getHeaderFieldX(const char* name, XString& out, LogBase& log) {
    StringBuffer value;
    const bool found = getHeaderField(name, value, log);
    out.setFromSbUtf8(value);
    return found;
}

void ClsEmail::removeHeaderField(const char* name) {
    if (m_email) m_email->removeHeaderField(name);
}

void ClsEmail::clearTo() {
    CritSecExitor lock(this);
    if (m_email) m_email->clearRecipients(kTo);
}

void ClsEmail::clearCC() {
    CritSecExitor lock(this);
    if (m_email) m_email->clearRecipients(kCc);
}

void ClsEmail::clearBcc() {
    CritSecExitor lock(this);
    if (m_email) m_email->clearRecipients(kBcc);
}

void ClsEmail::setSendSigned(bool on) {
    CritSecExitor lock(this);
    if (m_email) m_email->setSendSigned(on);
}

void ClsEmail::setSendEncrypted(bool on) {
    CritSecExitor lock(this);
    if (m_email) m_email->setSendEncrypted(on);
}

void ClsEmail::getSigningHashAlg(XString& out) {
    CritSecExitor lock(this);
    StringBuffer micalg;
    if (m_email) m_email->getMicalg(micalg);
    // Reports "sha1" when the model is missing or names no micalg.
    out.setFromUtf8(micalg.getSize() ? micalg.getString() : "sha1");
}
