#!/usr/bin/python3
# Writes the certificate fixtures of these tests into fixtures/ with openssl and
# python3-cryptography. Run it again only to replace them; the tests read the files.
import datetime, os, subprocess, tempfile
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa, dsa, padding
from cryptography.x509.oid import NameOID
from cryptography.x509.name import _ASN1Type

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fixtures")
os.makedirs(OUT, exist_ok=True)
UTC = datetime.timezone.utc


def write(name, cert_or_bytes):
    data = cert_or_bytes if isinstance(cert_or_bytes, bytes) else cert_or_bytes.public_bytes(serialization.Encoding.DER)
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def name(*pairs):
    return x509.Name([x509.NameAttribute(oid, value) for oid, value in pairs])


def build(subject, issuer, key, signer, algorithm=hashes.SHA256(), serial=0x1234, not_before=None,
          not_after=None, extensions=()):
    b = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer).public_key(key.public_key())
         .serial_number(serial)
         .not_valid_before(not_before or datetime.datetime(2020, 1, 1, 0, 0, 0, tzinfo=UTC))
         .not_valid_after(not_after or datetime.datetime(2040, 1, 1, 0, 0, 0, tzinfo=UTC)))
    for ext, critical in extensions:
        b = b.add_extension(ext, critical)
    return b.sign(signer, algorithm)


rsa_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
basic = name((NameOID.COUNTRY_NAME, "NL"), (NameOID.ORGANIZATION_NAME, "Plandora Test"), (NameOID.COMMON_NAME, "Fixture"))

# Self-signed RSA with each digest.
for label, algorithm in (("md5", hashes.MD5()), ("sha1", hashes.SHA1()), ("sha256", hashes.SHA256()),
                         ("sha384", hashes.SHA384()), ("sha512", hashes.SHA512())):
    write("rsa_%s.der" % label, build(basic, basic, rsa_key, rsa_key, algorithm))

# DSA with SHA-1 and SHA-256 through openssl (cryptography refuses SHA-1 DSA certificates).
for digest, serial in (("sha1", "77"), ("sha256", "78")):
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["openssl", "dsaparam", "-out", tmp + "/p.pem", "2048"], check=True, capture_output=True)
        subprocess.run(["openssl", "gendsa", "-out", tmp + "/k.pem", tmp + "/p.pem"], check=True, capture_output=True)
        subprocess.run(["openssl", "req", "-x509", "-new", "-key", tmp + "/k.pem", "-" + digest, "-days", "7300",
                        "-subj", "/C=NL/O=Plandora Test/CN=DSA Fixture", "-outform", "DER", "-out",
                        OUT + "/dsa_%s.der" % digest, "-set_serial", serial], check=True, capture_output=True)

# Serial with the top bit set; UTCTime years 49 and 50; GeneralizedTime notAfter.
write("serial_top_bit.der", build(basic, basic, rsa_key, rsa_key, serial=0x80112233445566))
write("utc_49_50.der", build(basic, basic, rsa_key, rsa_key,
                             not_before=datetime.datetime(1950, 6, 1, 12, 0, 0, tzinfo=UTC),
                             not_after=datetime.datetime(2049, 12, 31, 23, 59, 59, tzinfo=UTC)))
write("generalized_after.der", build(basic, basic, rsa_key, rsa_key,
                                     not_before=datetime.datetime(2021, 3, 4, 5, 6, 7, tzinfo=UTC),
                                     not_after=datetime.datetime(2061, 8, 9, 10, 11, 12, tzinfo=UTC)))

# String types, a multi-valued RDN, givenName, a comma in a value.
strings = x509.Name([
    x509.NameAttribute(NameOID.COUNTRY_NAME, "ES"),
    x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Bmp Ñandú S.A.", _type=_ASN1Type.BMPString),
    x509.NameAttribute(NameOID.ORGANIZATIONAL_UNIT_NAME, "Teletex Unit", _type=_ASN1Type.T61String),
    x509.NameAttribute(NameOID.COMMON_NAME, "Ana Pérez"),
])
write("string_types.der", build(strings, basic, rsa_key, rsa_key))
multi = x509.Name([
    x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.COUNTRY_NAME, "NL")]),
    x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Multi, Valued"),
                                    x509.NameAttribute(NameOID.ORGANIZATIONAL_UNIT_NAME, "Second")]),
    x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.LOCALITY_NAME, "Madrid, Centro")]),
    x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.GIVEN_NAME, "Ana")]),
    x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.COMMON_NAME, "Ana Multi")]),
])
write("multi_rdn.der", build(multi, basic, rsa_key, rsa_key))

# subjectAltName layouts.
dir_name = x509.DirectoryName(name((NameOID.COMMON_NAME, "Dir")))
san_cases = {
    "san_rfc822_first.der": [x509.RFC822Name("first@example.org"), x509.DNSName("a.example.org")],
    "san_rfc822_second.der": [x509.DNSName("a.example.org"), x509.RFC822Name("second@example.org")],
    "san_rfc822_third.der": [x509.DNSName("a.example.org"), x509.DNSName("b.example.org"),
                             x509.RFC822Name("third@example.org")],
    "san_after_dirname.der": [dir_name, x509.RFC822Name("afterdir@example.org")],
    "san_dns_only.der": [x509.DNSName("a.example.org"), x509.DNSName("b.example.org")],
}
for file_name, names in san_cases.items():
    write(file_name, build(basic, basic, rsa_key, rsa_key,
                           extensions=[(x509.SubjectAlternativeName(names), False)]))

# A three-level chain with key identifiers.
root_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
mid_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
leaf_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
root_name = name((NameOID.COUNTRY_NAME, "NL"), (NameOID.ORGANIZATION_NAME, "Plandora"), (NameOID.COMMON_NAME, "Root CA"))
mid_name = name((NameOID.COUNTRY_NAME, "NL"), (NameOID.ORGANIZATION_NAME, "Plandora"), (NameOID.COMMON_NAME, "Mid CA"))
leaf_name = name((NameOID.COUNTRY_NAME, "NL"), (NameOID.COMMON_NAME, "Leaf"),
                 (NameOID.EMAIL_ADDRESS, "Ana@Example.org"))
ca = x509.BasicConstraints(ca=True, path_length=None)
def ski(key):
    return x509.SubjectKeyIdentifier.from_public_key(key.public_key())
def aki(key):
    return x509.AuthorityKeyIdentifier.from_issuer_public_key(key.public_key())
root = build(root_name, root_name, root_key, root_key, serial=1, extensions=[(ca, True), (ski(root_key), False)])
mid = build(mid_name, root_name, mid_key, root_key, serial=2,
            extensions=[(ca, True), (ski(mid_key), False), (aki(root_key), False)])
leaf = build(leaf_name, mid_name, leaf_key, mid_key, serial=3,
             extensions=[(ski(leaf_key), False), (aki(mid_key), False)])
write("chain_root.der", root)
write("chain_mid.der", mid)
write("chain_leaf.der", leaf)
# Another subject with the leaf's serial and issuer CN, from another key: what a message
# could plant beside a genuine certificate.
mallory_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
mallory_name = name((NameOID.COUNTRY_NAME, "NL"), (NameOID.COMMON_NAME, "Mallory"),
                    (NameOID.EMAIL_ADDRESS, "mallory@example.org"))
write("planted_leaf.der", build(mallory_name, mid_name, mallory_key, mallory_key, serial=3))
# Self-signed and named like the leaf, from another key: an impostor of the leaf's subject.
impostor_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
write("impostor_leaf.der", build(leaf_name, leaf_name, impostor_key, impostor_key, serial=0x77,
                                 extensions=[(ski(impostor_key), False)]))
# The leaf's subject, serial and issuer over another key, signed by that key: a forgery.
forger_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
write("forged_leaf.der", build(leaf_name, mid_name, forger_key, forger_key, serial=3,
                               extensions=[(ski(forger_key), False)]))
leaf_bytes = bytearray(leaf.public_bytes(serialization.Encoding.DER))
leaf_bytes[-10] ^= 0x01   # inside the signature
write("chain_leaf_flipped.der", bytes(leaf_bytes))

# p7b holding the chain, leaf first.
with tempfile.TemporaryDirectory() as tmp:
    for n, c in (("leaf", leaf), ("mid", mid)):
        with open("%s/%s.pem" % (tmp, n), "wb") as f:
            f.write(c.public_bytes(serialization.Encoding.PEM))
    subprocess.run(["openssl", "crl2pkcs7", "-nocrl", "-certfile", tmp + "/leaf.pem", "-certfile",
                    tmp + "/mid.pem", "-outform", "DER", "-out", OUT + "/chain.p7b"], check=True)

# e = 3: a certificate whose signature block is a DigestInfo with junk in the parameters
# (the right digest still inside), raised with the private key.
e3_key = rsa.generate_private_key(public_exponent=3, key_size=2048)
e3_name = name((NameOID.COMMON_NAME, "E3 Root"))
e3 = build(e3_name, e3_name, e3_key, e3_key)
write("e3_good.der", e3)
from cryptography.hazmat.primitives import hashes as _h
digest = _h.Hash(_h.SHA256()); digest.update(e3.tbs_certificate_bytes); digest = digest.finalize()
junk = b"\x04\x10" + b"J" * 16
alg = b"\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01" + junk
alg = b"\x30" + bytes([len(alg)]) + alg
body = alg + b"\x04\x20" + digest
info = b"\x30" + bytes([len(body)]) + body
k = 256
block = b"\x00\x01" + b"\xff" * (k - 3 - len(info)) + b"\x00" + info
nums = e3_key.private_numbers()
forged_sig = pow(int.from_bytes(block, "big"), nums.d, nums.public_numbers.n).to_bytes(k, "big")
good = e3.public_bytes(serialization.Encoding.DER)
assert good.endswith(e3.signature)
write("e3_forged.der", good[:-len(e3.signature)] + forged_sig)
