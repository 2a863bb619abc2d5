#pragma once
// "*" wildcard matching: "*" stands for any run of bytes (empty included); every
// other byte, "?" too, matches itself, exactly or with a-z folded onto A-Z. Each
// segment between stars takes its earliest occurrence (no backtracking), and the
// segment after the last star must end the string.

// A null string reads as empty; a null pattern matches only the empty string.
bool wildcardMatch(const char* s, const char* pattern, bool caseSensitive);
// wildcardMatch, but false when either argument is null.
bool matchesWildcard(const char* s, const char* pattern, bool caseSensitive);
