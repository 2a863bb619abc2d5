#pragma once
// One MIME entity: its header, the content fields read from it, and either a decoded
// body (text in UTF-8) or sub-entities, which it owns. Every setter writes the header
// field and the content fields together; refreshFromHeader re-reads the fields after
// the header was replaced. Also makes the boundaries of the multiparts the library writes.
#include <cstdint>

#include "email/mime/MimeHeader.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/TarnvikObject.h"
#include "text/Charset.h"

class LogBase;

class MimeMessage2 : public TarnvikObject {
public:
    MimeMessage2();
    ~MimeMessage2() override = default;

    static MimeMessage2* createNew();   // null when memory runs out
    void clear();
    void initMultipartAlternative(LogBase& log);
    // 36 characters: twelve "-", then twelve pairs of "0" and a random digit.
    static void generateMimeBoundary(StringBuffer& out);

    // Content fields; getters append.
    void getContentType(StringBuffer& out) const { out.appendSb(m_contentType); }
    void getDisposition(StringBuffer& out) const { out.appendSb(m_disposition); }
    void getTransferEncoding(StringBuffer& out) const { out.appendSb(m_transferEncoding); }
    void getContentId(StringBuffer& out) const { out.appendSb(m_contentId); }
    void getNameParam(StringBuffer& out) const { out.appendSb(m_nameParam); }
    void getFilename(StringBuffer& out) const { out.appendSb(m_filename); }
    void getProtocol(StringBuffer& out) const { out.appendSb(m_protocolParam); }
    void getMicalg(StringBuffer& out) const { out.appendSb(m_micalgParam); }
    void getBoundary(StringBuffer& out) const { out.appendSb(m_boundary); }
    void getSmimeType(StringBuffer& out) const { out.appendSb(m_smimeType); }
    void getTypeParam(StringBuffer& out) const { out.appendSb(m_typeParam); }
    void getTextCharset(StringBuffer& out) const;   // text/ and message/ types only
    const char* contentTypeText() const { return m_contentType.getString(); }
    const char* transferEncodingText() const { return m_transferEncoding.getString(); }
    const _tvCharset& charset() const { return m_charset; }
    bool isFlowed() const { return m_flowed; }   // format=flowed
    int getHeaderCodePage() const { return m_header.getDetectedCodePage(); }
    void getHeaderText(StringBuffer& out, LogBase& log) const;
    MimeHeader& header() { return m_header; }
    const MimeHeader& header() const { return m_header; }

    // Content-Type composed from its parts ("text" types get charset=us-ascii when none
    // is given, unless NoDefault); texts may be null.
    void setContentType(const char* mediaType, const char* name, const char* protocol, const char* micalg,
                        const _tvCharset* charset, const char* boundary, const char* smimeType, const char* type,
                        LogBase& log);
    void setContentTypeNoDefault(const char* mediaType, const char* name, const char* protocol, const char* micalg,
                                 const _tvCharset* charset, const char* boundary, const char* smimeType,
                                 const char* type, LogBase& log);
    void setMediaType(const char* mediaType, LogBase& log);
    void setCharset(const _tvCharset& charset, LogBase& log);
    void setCharsetName(const char* name, LogBase& log);
    void setBoundary(const char* boundary, LogBase& log);
    void setNameParam(const char* name, LogBase& log);
    void setDispositionAndFilename(const char* disposition, const char* filename, LogBase& log);
    void setFilename(const char* filename, LogBase& log);
    void setDisposition(const char* disposition, LogBase& log);
    void setTransferEncoding(const char* encoding, LogBase& log);
    void setHeaderField(const char* name, const char* value, LogBase& log);
    void mergeHeaderField(const char* name, LogBase& log) { m_header.mergeFields(name, log); }
    void refreshFromHeader(LogBase& log);

    // Body.
    void setBodyRaw(const void* bytes, uint32_t length);
    void clearBody() { m_bodyData.clear(); }
    void copyBody(DataBuffer& out) const;
    void moveBody(DataBuffer& out);
    DataBuffer& getBodyRef() { return m_bodyData; }
    const DataBuffer& getBodyRef() const { return m_bodyData; }
    DataBuffer& getRawSignedText() { return m_rawSignedText; }
    void setRawSignedText(const void* bytes, uint32_t length);

    // Sub-entities.
    int32_t getNumParts() const { return m_subParts.getSize(); }
    MimeMessage2* getPart(int32_t i) const;
    bool appendPart(MimeMessage2* part);
    void insertFirstPart(MimeMessage2* part);
    MimeMessage2* removePart(int32_t i);   // the caller owns it
    void replacePart(int32_t i, MimeMessage2* part);

    bool isMediaType(const char* mediaType) const { return m_contentType.equalsIgnoreCase(mediaType); }
    // The charset a body showed itself in, kept without rewriting the header.
    void setCharsetOnly(const _tvCharset& charset) { m_charset.copyFrom(charset); }
    bool isMultipart() const { return m_contentType.beginsWithNoCase("multipart"); }
    bool isMultipartMixed() const { return m_contentType.equalsIgnoreCase("multipart/mixed"); }
    bool isMultipartSigned() const;
    bool isAttachment() const { return m_disposition.equalsIgnoreCase("attachment"); }
    bool isPkcs7Enveloped() const;
    bool isPkcs7SignedData() const;

    // Clears out, then the first field of the name with its encoded words decoded.
    bool getHeaderFieldDecoded(const char* name, StringBuffer& out, LogBase& log) const;
    void getHeaderAddresses(const char* name, ExtPtrArray& out, LogBase& log) const;

    MimeMessage2* takeAppleDoubleDataPart();   // multipart/appledouble: the data fork
    // X-UUencode bodies: uudecoded (the "begin" line required) and labelled base64.
    void decodeXUUencodeBody(LogBase& log);

private:
    void composeContentType(bool textDefault, const char* mediaType, const char* name, const char* protocol,
                            const char* micalg, const _tvCharset* charset, const char* boundary,
                            const char* smimeType, const char* type, LogBase& log);
    void parseContentType(LogBase& log);
    void parseContentDisposition(LogBase& log);
    void parseContentId();
    void parseTransferEncoding(LogBase& log);
    bool isGroupWise() const;

    DataBuffer m_rawSignedText;
    DataBuffer m_bodyData;
    MimeHeader m_header;
    ExtPtrArray m_subParts;
    StringBuffer m_contentType;
    StringBuffer m_disposition;
    StringBuffer m_transferEncoding;
    StringBuffer m_nameParam;
    StringBuffer m_filename;
    StringBuffer m_protocolParam;
    StringBuffer m_micalgParam;
    _tvCharset m_charset;
    StringBuffer m_boundary;
    StringBuffer m_contentId;
    StringBuffer m_smimeType;
    StringBuffer m_typeParam;
    bool m_flowed = false;
};
