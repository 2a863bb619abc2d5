#pragma once
// The process-wide cache of IPv4 answers: host name to dotted address text. It keeps
// two generations; after 800 insertions into the current one the next insertion
// starts a new current generation and the old current one becomes the previous (the
// one before that is dropped). Lookups search the current generation first. Safe to
// use from several threads; created on first use.
class StringBuffer;

// A dotted IPv4 address answers itself; otherwise the cached text, or false.
bool dnsCacheLookup(const char* host, StringBuffer& out);
void dnsCacheInsert(const char* host, const char* addressText);
