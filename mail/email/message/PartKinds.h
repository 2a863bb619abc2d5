#pragma once
// Whether a part of an e-mail tree is an attachment. isEmailAttachment is the full
// decision and explains itself in a verbose log; isStrictAttachment is the stricter form
// used inside related and fax multiparts; isAttachmentPart the short form of the body search.
#include <cstdint>

class Email2;
class ExtPtrArray;
class LogBase;

bool isEmailAttachment(const Email2& part, bool underMixed, LogBase& log);
void attachmentReason(const Email2& part, LogBase& log, const char* reason);
bool isStrictAttachment(const Email2& part, LogBase& log);
bool isAttachmentPart(const Email2& part);
// Appends every attachment of the subtree in tree order; the list does not own them.
void collectAttachments(Email2* part, bool underMixed, ExtPtrArray& list, LogBase& log);
int32_t getNumAttachments(Email2* email, LogBase& log);
