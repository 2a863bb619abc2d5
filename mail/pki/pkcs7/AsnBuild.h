#pragma once
// Builders for the trees PKCS#7 writes. Each takes ownership of the children it is
// given, null ones included: when any is null or cannot be appended, everything is
// freed and the answer is null (or false), so a failed piece anywhere fails the whole.
#include <initializer_list>

class Asn1;

namespace asn_build {

bool appendAll(Asn1* parent, std::initializer_list<Asn1*> children);   // parent keeps what it took
Asn1* sequence(std::initializer_list<Asn1*> children);
Asn1* setOf(std::initializer_list<Asn1*> children);
Asn1* explicitTag(int n, Asn1* inner);   // [n] constructed holding inner

}  // namespace asn_build
