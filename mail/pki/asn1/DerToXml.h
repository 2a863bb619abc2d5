#pragma once
// The XML form of DER: one element per ASN.1 item, no declaration, no white space
// between elements, the top item as root (several top items become the children of
// one <sequence>). Typed elements (null, bool, int, bits, octets, oid, relativeOid,
// utf8, printable, t61, ia5, utctime, sequence, set) stand for the universal items;
// every other item is a "universal", "application", "contextSpecific" or "private"
// element with tag and constructed attributes. Text content escapes &, < and >, so
// every value reads back unchanged; Base64 runs at 80 columns. Asn1::fromXml reads
// the form back.
class DataBuffer;
class ExtPtrArray;
class LogBase;
class StringBuffer;

// False, and out empty, for an empty or undecodable DER. A decode that stopped at an
// error it logged is rendered as far as it went. OCTET STRINGs longer than 256 octets
// go to external when it is given (see AsnItem::appendXml).
bool der_to_xml(const DataBuffer& der, bool discardOnHeaderError, bool firstOnly, StringBuffer& out,
                ExtPtrArray* external, LogBase& log);
