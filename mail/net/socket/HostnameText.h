#pragma once
// The cleaning a host name gets before it is used. Each edits the text in place and
// answers whether anything is left.
class StringBuffer;

// Before a connect: trimmed, the first "ftp://", "http://" and "https://" removed
// (case-sensitive), every "/" removed, "localhost" in any case becomes "127.0.0.1".
bool normalizeConnectHostname(StringBuffer& host);

// Before a lookup: the first "http://" and "https://" removed, cut at the first "/"
// and then at the first ":", trimmed.
bool normalizeResolveHostname(StringBuffer& host);

// For a second lookup attempt: trimmed, spaces, tabs, line breaks, quotes, "<", ">",
// ":", "/", "@" and "?" removed, lower-cased (ASCII and the Latin-1 capitals).
bool cleanHostnameForRetry(StringBuffer& host);

// A local bind address: trimmed, the first "http://" and every "/" removed.
void cleanBindAddress(StringBuffer& address);
