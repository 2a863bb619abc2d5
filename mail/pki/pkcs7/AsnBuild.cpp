/*
 * Builds constructed ASN.1 nodes from lists of children. appendAll is the one place ownership
 * moves: each child is either taken by the parent or deleted, and filled then deletes the parent
 * as well when any append failed.
 */
#include "pki/pkcs7/AsnBuild.h"

#include "pki/asn1/Asn1.h"

namespace asn_build {

namespace {
Asn1* filled(Asn1* parent, std::initializer_list<Asn1*> children) {
    if (!appendAll(parent, children)) {
        delete parent;
        return nullptr;
    }
    return parent;
}
}  // namespace

bool appendAll(Asn1* parent, std::initializer_list<Asn1*> children) {
    bool ok = parent != nullptr;
    for (Asn1* c : children) {
        // Once ok is false it stays false, so every later child is deleted instead of appended and
        // nothing is leaked.
        if (ok && c && parent->appendChild(c)) continue;
        ok = false;
        delete c;
    }
    return ok;
}

Asn1* sequence(std::initializer_list<Asn1*> children) { return filled(Asn1::newSequence(), children); }
Asn1* setOf(std::initializer_list<Asn1*> children) { return filled(Asn1::newSet(), children); }
Asn1* explicitTag(int n, Asn1* inner) { return filled(Asn1::newContextConstructed(n), {inner}); }

}  // namespace asn_build
