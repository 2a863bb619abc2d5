/*
 * Implements the bounded sscanf subset declared in DateScan.h. scan walks the pattern and the text
 * together, calling readInt for each "%d" and storing into the next slot of values, which must
 * have room for every "%d" in the pattern.
 */
#include "email/mime/DateScan.h"

#include <cctype>
#include <cstring>

namespace DateScan {

namespace {

constexpr int kCap = 999999999;

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One "%d" with an optional width (which counts the sign, as in sscanf).
bool readInt(const char*& in, int width, int& value) {
    while (isBlank(*in)) ++in;
    const char* p = in;
    // A width of 0 means unlimited (left stays negative); the sign uses one place of the width, so
    // "%02d" on "-05" reads only "-0".
    int left = width > 0 ? width : -1;
    bool negative = false;
    if ((*p == '-' || *p == '+') && left != 0) {
        negative = *p == '-';
        ++p;
        --left;
    }
    // On failure in is not moved past the number, though leading blanks have already been
    // consumed.
    if (left == 0 || !isDigit(*p)) return false;
    long long magnitude = 0;
    while (left != 0 && isDigit(*p)) {
        // Once the magnitude reaches the cap, further digits are consumed without being added, and
        // the clamp below keeps it at 999,999,999.
        if (magnitude < kCap) magnitude = magnitude * 10 + (*p - '0');
        ++p;
        --left;
    }
    if (magnitude > kCap) magnitude = kCap;
    value = static_cast<int>(negative ? -magnitude : magnitude);
    in = p;
    return true;
}

}  // namespace

int scan(const char* text, const char* pattern, int* values) {
    const char* in = text;
    int count = 0;
    for (const char* f = pattern; *f; ++f) {
        if (isBlank(*f)) {
            while (isBlank(*in)) ++in;
        } else if (*f == '%') {
            int width = 0;
            while (isDigit(f[1])) width = width * 10 + (*++f - '0');
            if (*++f != 'd' || !readInt(in, width, values[count])) return count;
            ++count;
        } else if (*in == *f) {
            ++in;
        } else {
            return count;
        }
    }
    return count;
}

void copyBounded(char* out, size_t size, const char* text, size_t n) {
    if (size == 0) return;
    if (n > size - 1) n = size - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace DateScan
