#pragma once
// The process-wide trusted-root list and root cache, each with its own lock, made once on
// first use. Both start empty and nothing here fills them: an empty trusted-root list answers that every
// root is implicitly trusted, which is no trust decision (the TLS client decides a
// server's root against the system stores), and an empty root cache holds nothing.
// Matching is exact; a hit past position 5 moves to the front.
#include <cstdint>
class DataBuffer;

namespace TrustedRoots {
// Null DN: false, outputs untouched. Empty list: true, implicit set, DER empty.
bool isTrustedRoot(const char* subjectDnUtf8, DataBuffer& der, bool& implicit);
bool findRootCert(const char* subjectDnUtf8, DataBuffer& der);   // empty cache: false
// For tests of the non-empty rules: adds an entry at the end.
bool addTrustedRoot(const char* subjectDnUtf8, const DataBuffer& der);
bool addRootCert(const char* subjectDnUtf8, const DataBuffer& der);
// Test inspection and reset.
int32_t trustedRootPosition(const char* subjectDnUtf8);   // -1 when absent
void clearForTests();
}  // namespace TrustedRoots
