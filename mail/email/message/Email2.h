#pragma once
// One MIME entity of an e-mail: the root is the whole message, every sub-part is again an
// Email2 owned by its parent. The cached content values always describe their header
// fields: the setters write both, and removing a field resets what it described. Text
// bodies are held in UTF-8; the charset names what they become on the wire.
#include <cstdint>

#include "email/mime/MimeHeader.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExpressionTermSource.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/SystemTimeRec.h"
#include "foundation/TarnvikObject.h"
#include "text/Charset.h"

class Certificate;
class CryptoSettings2;
class SystemCerts;
class LogBase;
class MimeMessage2;
class Rfc822Address;
class XString;

// The content type of a file-name extension (first match of the table), and back.
void contentTypeForExtension(const char* extension, StringBuffer& out);
bool extensionForContentType(const char* contentType, StringBuffer& out);

enum class PartKind : int32_t { Mixed = 1, Alternative = 2, Related = 3 };

class Email2 : public TarnvikObject, public ExpressionTermSource {
public:
    ~Email2() override;
    Email2(const Email2&) = delete;
    Email2& operator=(const Email2&) = delete;

    // A new e-mail holds MIME-Version, Date, Message-ID, Content-Type, Content-Transfer-
    // Encoding and X-Priority, in that order; a bare part holds no field. Null when
    // memory runs out.
    static Email2* createNew();
    static Email2* createBare();

    // "<" 40 upper-case hex digits "@" computer name ">" into the Message-ID field.
    bool generateMessageId(LogBase& log);
    // "<CID-" lower-case UUID "@" computer name ">" into the Content-ID field.
    bool generateContentId(LogBase& log);

    // Parts made for placing: an attachment carries Content-Type with its name,
    // Content-Transfer-Encoding and Content-Disposition; a related part a Content-ID
    // instead of the disposition. Null when the file is missing or unreadable.
    static Email2* createAttachmentFromFile(XString& path, const char* contentType, LogBase& log);
    static Email2* createAttachmentFromData(const char* fileName, const char* contentType, const void* bytes,
                                            uint32_t length, LogBase& log);
    static Email2* createRelatedFromFile(XString& path, const char* contentType, LogBase& log);
    static Email2* createRelatedContainer(LogBase& log);
    // A new e-mail without Date, X-Mailer, X-Priority, MIME-Version and Message-ID.
    static Email2* createPlacedPart();
    // Placing parts reshapes the tree: attachments go under a multipart/mixed root, inline
    // items into a multipart/related part. The e-mail adopts the part.
    bool addFileAttachment(XString& path, const char* contentType, StringBuffer& outContentType, LogBase& log);
    bool addAttachmentPart(Email2* part, StringBuffer& outContentType, LogBase& log);
    void addRelatedPart(Email2* part, LogBase& log);
    void convertToMultipartMixed(LogBase& log);
    void wrapRelatedInMixed(LogBase& log);
    void wrapInRelated(Email2* part, LogBase& log);
    // The computer name with every byte but ASCII letters and digits turned into "0".
    static void reducedComputerName(bool trim, StringBuffer& out);

    // Header access. getHeaderField appends; lookups that fail leave out unchanged.
    bool getHeaderField(const char* name, StringBuffer& out, LogBase& log) const;
    bool getSubject(StringBuffer& out, LogBase& log) const { return getHeaderField("Subject", out, log); }
    void setHeaderField(const char* name, const char* value, LogBase& log) { setHeaderFieldEx(name, value, false, log); }
    void setHeaderFieldEx(const char* name, const char* value, bool prepend, LogBase& log);
    void removeHeaderField(const char* name);
    bool hasHeaderField(const char* name) const { return header().hasField(name); }
    bool headerFieldValueMatches(const char* name, const char* pattern, bool caseInsensitive, LogBase& log) const;
    void getTermValue(const char* term, StringBuffer& out) override;
    // The To and Cc fields are brought up to date with their lists before any header read.
    MimeHeader& header() { flushRecipientFields(); return m_header; }
    const MimeHeader& header() const { flushRecipientFields(); return m_header; }

    void getDate(SystemTimeRec& out) const { out.copyFrom(m_date); }
    void setDate(const char* dateText, LogBase& log);

    // Content fields and the setters that write their header fields with them.
    void setContentType(const char* contentType, const char* name, const char* protocol, const char* micalg,
                        const _tvCharset& charset, const char* boundary, const char* smimeType, const char* type,
                        LogBase& log);
    void setDisposition(const char* disposition, const char* filename, LogBase& log);
    void setTransferEncoding(const char* encoding, LogBase& log);
    void setTextTransferEncoding(const char* encoding, LogBase& log);
    void setContentId(const char* id, LogBase& log);
    void setMicalg(const char* micalg) { m_micalgParam.setString(micalg ? micalg : ""); }
    void setFormatFlowed(bool flowed) { m_formatFlowed = flowed; }
    void setFallbackCharsetName(const char* name) { m_fallbackCharsetName.setString(name ? name : ""); }

    void getContentType(StringBuffer& out) const { out.appendSb(m_contentType); }
    void getMicalg(StringBuffer& out) const { out.appendSb(m_micalgParam); }
    void getDisposition(StringBuffer& disposition, StringBuffer& filename) const;
    void getCharset(_tvCharset& out) const { out.copyFrom(m_charset); }
    // Passing these back to setContentType rewrites the field unchanged; micalg only for pkcs7 types.
    void getContentTypeParams(StringBuffer& contentType, StringBuffer& name, StringBuffer& protocol,
                              StringBuffer& micalg, _tvCharset& charset, StringBuffer& boundary,
                              StringBuffer& smimeType, StringBuffer& type) const;
    bool contentTypeEquals(const char* text) const { return m_contentType.equalsIgnoreCase(text); }
    int32_t findBodyCharsetCodePage();

    const StringBuffer& contentType() const { return m_contentType; }
    const StringBuffer& disposition() const { return m_disposition; }
    const StringBuffer& transferEncoding() const { return m_transferEncoding; }
    const StringBuffer& contentId() const { return m_contentId; }
    const StringBuffer& nameParam() const { return m_nameParam; }
    const StringBuffer& filename() const { return m_filename; }
    const StringBuffer& boundary() const { return m_boundary; }
    const StringBuffer& typeParam() const { return m_typeParam; }
    const StringBuffer& fallbackCharsetName() const { return m_fallbackCharsetName; }
    const _tvCharset& charset() const { return m_charset; }
    bool formatFlowed() const { return m_formatFlowed; }

    DataBuffer& bodyData() { return m_bodyData; }
    const DataBuffer& bodyData() const { return m_bodyData; }
    // The exact text a signature covers. A part holding it renders as that text, so what is
    // sent is what was signed, whatever root, charset or skip prefix renders it later.
    const StringBuffer& signedRendering() const { return m_signedRendering; }
    void takeSignedRendering(StringBuffer& text) { m_signedRendering.takeFrom(text); }

    // Parts tree. A sub-part belongs to exactly one parent.
    int32_t getNumParts() const { return m_subParts.getSize(); }
    Email2* getPart(int32_t i) const;
    bool appendPart(Email2* part);   // false, and the part not adopted, when memory runs out
    Email2* findPartOfKind(PartKind kind, int32_t depth);
    static void collectTextBodies(Email2* part, Email2* root, ExtPtrArray& list);
    static void addTextBodyOnce(ExtPtrArray& list, Email2* part);
    Email2* getHtmlBodyPart();
    Email2* getPlainBodyPart();
    // Bodies. Every body buffer handed in is adopted and left empty; text is UTF-8.
    // setBody puts it where the tree wants it: into an alternative or related part when
    // there is one, else into the e-mail itself or beside its attachments.
    bool setBody(DataBuffer& body, bool isText, const StringBuffer& contentType, const char* preferredCharset,
                 Email2** outPart, LogBase& log);
    bool addAlternativeBody(DataBuffer& body, bool isText, const StringBuffer& contentType,
                            const char* preferredCharset, Email2** outPart, LogBase& log);
    bool putAlternativeBody(Email2* holder, bool htmlFirst, DataBuffer& body, bool isText, const _tvCharset& charset,
                            const StringBuffer& contentType, Email2** outPart, LogBase& log);
    bool replaceBody(Email2* target, DataBuffer& body, bool isText, const StringBuffer& contentType, LogBase& log);
    Email2* createBodyPart(DataBuffer& body, bool isText, const StringBuffer& contentType, LogBase& log);
    bool addAlternativeEnclosure(LogBase& log);
    void chooseCharsetIfNeeded(const DataBuffer& body, const char* preferredCharset, LogBase& log);
    // Completes the HTML (html, head, body) and declares the e-mail's charset when it has none.
    void prepHtmlBody(DataBuffer& body, LogBase& log);
    void applyCharset(const _tvCharset& charset, LogBase& log);
    void setCharsetByName(const char* name, LogBase& log);
    void setHtmlCharsetByName(const char* name, LogBase& log);
    void setPlainCharsetByName(const char* name, LogBase& log);
    bool setHtmlBodyCharset(const _tvCharset& charset, LogBase& log);
    bool setPlainBodyCharset(const _tvCharset& charset, LogBase& log);
    void setEncodingForCodePage(int codePage, LogBase& log);
    Email2* findPlainBody();
    Email2* findHtmlBody();
    // Appends the body of the first readable leaf (empty for media types).
    bool getFirstBodyData(StringBuffer& out);

    // Multipart kind tests on the content type.
    bool isMultipartMixed() const;
    bool isMixedKind() const;
    bool isMultipart() const;
    bool isMultipartAlternative() const;
    bool isMultipartFaxMessage() const;
    bool isMultipartRelated() const;
    bool isOfKind(PartKind kind) const;

    // S/MIME settings and the results of loading.
    bool getSendSigned() const { return m_sendSigned; }
    void setSendSigned(bool on) { m_sendSigned = on; }
    bool getSendEncrypted() const { return m_sendEncrypted; }
    void setSendEncrypted(bool on) { m_sendEncrypted = on; }
    void setSecurityResults(bool receivedSecure, bool signaturesValid, bool decryptedAll, int32_t numPartsSigned,
                            int32_t numPartsEncrypted);
    bool receivedSecure() const { return m_receivedSecure; }
    // Valid: every signature intact and every signer's certificate trusted (a chain to a
    // ROOT store, valid at the signing time). Intact alone, with valid false, is a
    // signature that holds from a signer who is not trusted.
    bool signaturesValid() const { return m_signaturesValid; }
    bool signaturesIntact() const { return m_signaturesIntact; }
    void setSignaturesIntact(bool intact) { m_signaturesIntact = intact; }
    bool decryptedAll() const { return m_decryptedAll; }
    int32_t numPartsSigned() const { return m_numPartsSigned; }
    int32_t numPartsEncrypted() const { return m_numPartsEncrypted; }
    // S/MIME certificates, lists of CertificateHolder owned by the e-mail: the signers and
    // the decryption certificates found while loading, and those given for encryption.
    ExtPtrArray& signerCerts() { return m_signerCerts; }
    ExtPtrArray& decryptCerts() { return m_decryptCerts; }
    ExtPtrArray& encryptCerts() { return m_encryptCerts; }
    // The certificate to sign with; the e-mail holds one reference to it.
    Certificate* signingCert() const { return m_signingCert; }
    void setSigningCert(Certificate* cert);

    // Senders and recipients (kinds 1 To, 2 Cc, 3 Bcc). "TVX-Bounce-Address" is set with
    // the first From address and never overwritten.
    void setFromFullAddress(const char* text, LogBase& log);
    void setFromAddress(const char* address, LogBase& log);
    void setFromName(const char* name, LogBase& log);
    void setReplyTo(const char* text, LogBase& log);
    void getFromAddress(StringBuffer& out) const;
    void getFromFullAddress(StringBuffer& out) const;
    void getFromFullAddressDecoded(StringBuffer& out, LogBase& log) const;
    int32_t getNumRecipients(int32_t kind) const;
    bool getRecipientFullAddress(int32_t kind, int32_t index, StringBuffer& out) const;
    bool getRecipientFullAddressDecoded(int32_t kind, int32_t index, StringBuffer& out, LogBase& log) const;
    bool getRecipientName(int32_t kind, int32_t index, StringBuffer& out, LogBase& log) const;
    bool getRecipientAddress(int32_t kind, int32_t index, StringBuffer& out) const;
    bool addRecipient(int32_t kind, const char* name, const char* address, LogBase& log);
    int32_t addRecipientsFromList(int32_t kind, const char* text, LogBase& log);
    void clearRecipients(int32_t kind);
    void getRecipientList(int32_t kind, StringBuffer& out, bool decoded, LogBase& log) const;
    void getBccList(StringBuffer& out, LogBase& log) const;
    // The envelope recipients, To then Cc then Bcc; the list owns the new StringBuffers.
    // replacements holds StringPair records (text to find, its replacement).
    void getAllRecipientAddresses(ExtPtrArray& list, const ExtPtrArray* replacements, LogBase& log) const;
    static void copyRecipientsFrom(Email2& target, const Email2& source);
    void getBounceAddress(StringBuffer& out, LogBase& log) const;
    // One RFC 2047 word: B for the 22 East Asian, Thai, Turkish and Arabic names, else Q.
    static void encodeRfc2047Word(const char* text, uint32_t length, const char* charset, StringBuffer& out);
    void minimizeMemory();

    // Copies go through the MIME text, as the copy that is sent does; the Bcc list, which
    // the text never carries, and the send flags are carried over. Null when the text
    // does not load.
    Email2* clone2(LogBase& log);
    Email2* cloneAndReplace(const ExtPtrArray& pairs, LogBase& log);
    // StringPair records applied to text bodies, header values and addresses of the tree.
    void replaceStrings(const ExtPtrArray& pairs, LogBase& log);
    static void applyReplacements(const ExtPtrArray& pairs, StringBuffer& text);
    void getAttachmentFilename(StringBuffer& out, LogBase& log) const;
    void getContentId(StringBuffer& out) const { out.appendSb(m_contentId); }

    // The envelope of an S/MIME result: every header field, the content fields, the From
    // address, the recipients and the date of source; sub-parts and body stay behind.
    static void copyHeadersFrom(Email2& target, Email2& source, LogBase& log);
    // Moves the fields of source that are neither envelope nor content fields onto target.
    static void copyOtherHeaderFields(Email2& target, MimeHeader& source, LogBase& log);
    // The signed part of a clear-signed result: takes source's content (its Content-Type
    // values, encoding, body or sub-parts) and renders as text, the bytes its signature
    // covers. Null when memory runs out, with source unchanged.
    static Email2* createSignedPart(Email2& source, StringBuffer& text, LogBase& log);

private:
    friend Email2* createFromMimeObject(MimeMessage2& entity, bool moveBodies, bool unwrap,
                                        const CryptoSettings2& settings, LogBase& log, SystemCerts* certs);
    Email2();
    void writeDefaultFields();
    ExtPtrArray* recipientList(int32_t kind);
    const ExtPtrArray& listForRead(int32_t kind) const;
    void markRecipientField(int32_t kind);
    void flushRecipientFields() const;
    void setFromFieldAndBounce(LogBase& log);
    void removeContainerFields();
    void takeContentFrom(Email2& email, LogBase& log);
    void setNewMultipartType(const char* type, const char* typeParam, LogBase& log);

    DataBuffer m_bodyData;
    StringBuffer m_signedRendering;
    mutable MimeHeader m_header;
    mutable bool m_toFieldStale = false;
    mutable bool m_ccFieldStale = false;
    ExtPtrArray m_subParts;
    ExtPtrArray m_toAddrs;
    ExtPtrArray m_ccAddrs;
    ExtPtrArray m_bccAddrs;
    StringBuffer m_fromName;
    Rfc822Address* m_fromAddr = nullptr;
    SystemTimeRec m_date;
    StringBuffer m_contentType;
    StringBuffer m_disposition;
    StringBuffer m_transferEncoding;
    StringBuffer m_contentId;
    StringBuffer m_nameParam;
    StringBuffer m_protocolParam;
    StringBuffer m_micalgParam;
    _tvCharset m_charset;
    StringBuffer m_boundary;
    StringBuffer m_smimeType;
    StringBuffer m_filename;
    StringBuffer m_typeParam;
    bool m_formatFlowed = false;
    StringBuffer m_fallbackCharsetName;
    bool m_receivedSecure = false;
    bool m_signaturesValid = false;
    bool m_signaturesIntact = false;
    bool m_decryptedAll = false;
    int32_t m_numPartsSigned = 0;
    int32_t m_numPartsEncrypted = 0;
    bool m_sendSigned = false;
    bool m_sendEncrypted = false;
    ExtPtrArray m_signerCerts;
    ExtPtrArray m_decryptCerts;
    ExtPtrArray m_encryptCerts;
    Certificate* m_signingCert = nullptr;
};
