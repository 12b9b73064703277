#!/usr/bin/env python3
"""Writes the PEM certificate fixtures in inspection/testdata/.

Keys and signatures are random, so each run gives different bytes: the
generated files are committed and this script records how they were made.
Each file starts with a one-line description naming its notAfter in Unix
seconds, which the tests compare against.

    python3 tools/make_fixtures.py [ONLY_NAME ...]
"""

import base64
import datetime
import ipaddress
import pathlib
import subprocess
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import dsa, ec, ed25519, rsa
from cryptography.x509.oid import AuthorityInformationAccessOID, ExtendedKeyUsageOID, NameOID

OUT = pathlib.Path(__file__).resolve().parent.parent / "inspection" / "testdata"
NOT_BEFORE = datetime.datetime(2021, 5, 1, 12, 0, 0, tzinfo=datetime.timezone.utc)


def utc(*fields):
    return datetime.datetime(*fields, tzinfo=datetime.timezone.utc)


def unix(when):
    return int(when.timestamp())


def name(common_name):
    return x509.Name([
        x509.NameAttribute(NameOID.COUNTRY_NAME, "CZ"),
        x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Fixtures & Co"),
        x509.NameAttribute(NameOID.COMMON_NAME, common_name),
    ])


def build(subject_key, issuer_key, subject, issuer, not_after, extensions=(), not_before=NOT_BEFORE):
    builder = (x509.CertificateBuilder()
               .subject_name(subject)
               .issuer_name(issuer)
               .public_key(subject_key.public_key())
               .serial_number(0x1234)
               .not_valid_before(not_before)
               .not_valid_after(not_after))
    for extension, critical in extensions:
        builder = builder.add_extension(extension, critical=critical)
    algorithm = None if isinstance(issuer_key, ed25519.Ed25519PrivateKey) else hashes.SHA256()
    return builder.sign(issuer_key, algorithm)


def self_signed(key, common_name, not_after, extensions=(), not_before=NOT_BEFORE):
    return build(key, key, name(common_name), name(common_name), not_after, extensions, not_before)


def pem(cert):
    return cert.public_bytes(serialization.Encoding.PEM).decode()


# Minimal DER helpers for the one certificate the builder cannot make (v1).
def der_header(data, at):
    tag = data[at]
    length = data[at + 1]
    at += 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[at:at + count], "big")
        at += count
    return tag, at, at + length


def der_element(tag, contents):
    if len(contents) < 0x80:
        header = bytes([tag, len(contents)])
    else:
        size = len(contents).to_bytes((len(contents).bit_length() + 7) // 8, "big")
        header = bytes([tag, 0x80 | len(size)]) + size
    return header + contents


def without_version(cert, key):
    """Re-signs `cert` (which has no extensions) with the version field left out."""
    tbs = cert.tbs_certificate_bytes
    _, start, end = der_header(tbs, 0)
    tag, _, version_end = der_header(tbs, start)
    assert tag == 0xA0
    new_tbs = der_element(0x30, tbs[version_end:end])
    signature = key.sign(new_tbs, ec.ECDSA(hashes.SHA256()))
    outer = cert.public_bytes(serialization.Encoding.DER)
    _, outer_start, _ = der_header(outer, 0)
    _, _, tbs_end = der_header(outer, outer_start)
    _, _, algorithm_end = der_header(outer, tbs_end)
    algorithm = outer[tbs_end:algorithm_end]
    body = new_tbs + algorithm + der_element(0x03, b"\x00" + signature)
    der = der_element(0x30, body)
    return x509.load_der_x509_certificate(der)


def der_children(data):
    """The whole elements inside the contents `data`."""
    children = []
    at = 0
    while at < len(data):
        _, start, end = der_header(data, at)
        children.append(data[at:end])
        at = end
    return children


def rewrite_tbs(cert, key, edit):
    """Re-signs `cert` (an EC-signed one) with edit(list of TBS fields) applied."""
    tbs = cert.tbs_certificate_bytes
    _, start, end = der_header(tbs, 0)
    fields = der_children(tbs[start:end])
    new_tbs = der_element(0x30, b"".join(edit(fields)))
    signature = key.sign(new_tbs, ec.ECDSA(hashes.SHA256()))
    outer = cert.public_bytes(serialization.Encoding.DER)
    _, outer_start, outer_end = der_header(outer, 0)
    _, algorithm = der_children(outer[outer_start:outer_end])[:2]
    return der_element(0x30, new_tbs + algorithm + der_element(0x03, b"\x00" + signature))


def pem_der(der, label="CERTIFICATE"):
    body = base64.encodebytes(der).decode().replace("\n", "")
    lines = "\n".join(body[i:i + 64] for i in range(0, len(body), 64))
    return f"-----BEGIN {label}-----\n{lines}\n-----END {label}-----\n"


# The TBS fields of a v3 certificate, by position.
SERIAL, VALIDITY, SPKI, EXTENSIONS = 1, 4, 6, 7


def with_extensions(fields, edit):
    """Applies edit(list of Extension elements) inside the [3] field."""
    _, start, end = der_header(fields[EXTENSIONS], 0)
    _, list_start, list_end = der_header(fields[EXTENSIONS], start)
    extensions = edit(der_children(fields[EXTENSIONS][list_start:list_end]))
    fields[EXTENSIONS] = der_element(0xA3, der_element(0x30, b"".join(extensions)))
    return fields


def critical_false(extension):
    """The Extension with critical FALSE written out after its OID."""
    _, start, end = der_header(extension, 0)
    oid, *rest = der_children(extension[start:end])
    return der_element(0x30, oid + bytes.fromhex("010100") + b"".join(rest))


def many_extensions(key, issuer_key):
    subject_key_id = x509.SubjectKeyIdentifier.from_public_key(key.public_key())
    return [
        (subject_key_id, False),
        (x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()), False),
        (x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                       data_encipherment=False, key_agreement=False, key_cert_sign=True,
                       crl_sign=True, encipher_only=False, decipher_only=False), True),
        (x509.SubjectAlternativeName([
            x509.DNSName("www.example.test"),
            x509.DNSName("*.example.test"),
            x509.RFC822Name("ops@example.test"),
            x509.UniformResourceIdentifier("https://example.test/"),
            x509.IPAddress(ipaddress.ip_address("192.0.2.7")),
            x509.IPAddress(ipaddress.ip_address("2001:db8::7")),
            x509.DirectoryName(name("Directory")),
            x509.RegisteredID(x509.ObjectIdentifier("1.2.3.4")),
        ]), False),
        (x509.BasicConstraints(ca=True, path_length=2), True),
        (x509.NameConstraints(
            permitted_subtrees=[x509.DNSName("example.test"),
                                x509.IPAddress(ipaddress.ip_network("192.0.2.0/24")),
                                x509.IPAddress(ipaddress.ip_network("2001:db8::/32"))],
            excluded_subtrees=[x509.RFC822Name("bad.example.test")]), True),
        (x509.CRLDistributionPoints([
            x509.DistributionPoint([x509.UniformResourceIdentifier("http://crl.example.test/ca.crl")],
                                   None, None, None)]), False),
        (x509.CertificatePolicies([
            x509.PolicyInformation(x509.ObjectIdentifier("2.23.140.1.2.1"), None),
            x509.PolicyInformation(x509.ObjectIdentifier("1.3.6.1.4.1.99999.1"),
                                   ["https://example.test/cps"]),
        ]), False),
        # SEQUENCE { SEQUENCE { 1.3.6.1.4.1.99999.1, 1.3.6.1.4.1.99999.2 } }
        (x509.UnrecognizedExtension(x509.ObjectIdentifier("2.5.29.33"), bytes.fromhex(
            "301a3018060a2b06010401868d1f0101060a2b06010401868d1f0102")), True),
        (x509.PolicyConstraints(require_explicit_policy=0, inhibit_policy_mapping=1), True),
        (x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH, ExtendedKeyUsageOID.CLIENT_AUTH]), False),
        (x509.InhibitAnyPolicy(0), True),
        (x509.AuthorityInformationAccess([
            x509.AccessDescription(AuthorityInformationAccessOID.OCSP,
                                   x509.UniformResourceIdentifier("http://ocsp.example.test/")),
            x509.AccessDescription(AuthorityInformationAccessOID.CA_ISSUERS,
                                   x509.UniformResourceIdentifier("http://ca.example.test/ca.crt")),
        ]), False),
        # An extension no rule knows, marked critical: accepted as it is.
        (x509.UnrecognizedExtension(x509.ObjectIdentifier("1.3.6.1.4.1.99999.9"), b"\x05\x00"), True),
    ]


def fixtures():
    p256 = ec.generate_private_key(ec.SECP256R1())
    after = utc(2031, 5, 1, 12, 0, 0)
    yield "ec-p256.pem", f"EC P-256 leaf, notAfter {after:%Y-%m-%dT%H:%M:%SZ} = {unix(after)}", \
        pem(self_signed(p256, "ec-p256.example.test", after))

    for file, curve, label in [("ec-p224.pem", ec.SECP224R1(), "P-224"),
                               ("ec-p384.pem", ec.SECP384R1(), "P-384"),
                               ("ec-p521.pem", ec.SECP521R1(), "P-521")]:
        after = utc(2032, 2, 29, 23, 59, 59)
        key = ec.generate_private_key(curve)
        yield file, f"EC {label} self-signed, notAfter 2032-02-29T23:59:59Z = {unix(after)}", \
            pem(self_signed(key, file, after))

    after = utc(2033, 1, 1, 0, 0, 0)
    rsa_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    yield "rsa-2048.pem", f"RSA 2048 self-signed, notAfter 2033-01-01T00:00:00Z = {unix(after)}", \
        pem(self_signed(rsa_key, "rsa-2048.example.test", after))

    after = utc(2034, 6, 15, 8, 30, 0)
    ed_key = ed25519.Ed25519PrivateKey.generate()
    yield "ed25519.pem", f"Ed25519 self-signed, notAfter 2034-06-15T08:30:00Z = {unix(after)}", \
        pem(self_signed(ed_key, "ed25519.example.test", after))

    after = utc(2035, 3, 1, 0, 0, 0)
    dsa_key = dsa.generate_private_key(key_size=2048)
    yield "dsa.pem", f"DSA 2048 self-signed, notAfter 2035-03-01T00:00:00Z = {unix(after)}", \
        pem(self_signed(dsa_key, "dsa.example.test", after))

    after = utc(2001, 1, 1, 0, 0, 0)
    yield "expired.pem", f"EC P-256, expired, notAfter 2001-01-01T00:00:00Z = {unix(after)}", \
        pem(self_signed(p256, "expired.example.test", after, not_before=utc(2000, 1, 1, 0, 0, 0)))

    after = utc(2030, 7, 4, 10, 0, 0)
    v1 = without_version(self_signed(p256, "v1.example.test", after), p256)
    assert v1.version == x509.Version.v1
    yield "v1.pem", f"EC P-256, version 1 (no version field), notAfter 2030-07-04T10:00:00Z = {unix(after)}", \
        pem(v1)

    after = utc(2051, 1, 1, 0, 0, 0)
    yield "generalized-time.pem", \
        f"EC P-256, notAfter as GeneralizedTime 20510101000000Z = {unix(after)}", \
        pem(self_signed(p256, "generalized.example.test", after))

    ca_key = ec.generate_private_key(ec.SECP384R1())
    ca_after = utc(2040, 1, 1, 0, 0, 0)
    ca = self_signed(ca_key, "Fixture CA", ca_after, [(x509.BasicConstraints(ca=True, path_length=None), True)])
    leaf_after = utc(2036, 9, 30, 18, 45, 30)
    leaf = build(p256, ca_key, name("leaf.example.test"), ca.subject, leaf_after,
                 [(x509.BasicConstraints(ca=False, path_length=None), True)])
    yield "chain.pem", \
        f"Chain: leaf notAfter 2036-09-30T18:45:30Z = {unix(leaf_after)}, then its CA (notAfter {unix(ca_after)})", \
        pem(leaf) + pem(ca)

    # A fullchain with the leaf's key pasted in after the leaf: certificate
    # blocks with another block between them.
    root_key = ec.generate_private_key(ec.SECP384R1())
    root_after = utc(2041, 1, 1, 0, 0, 0)
    root = self_signed(root_key, "Fixture Root", root_after,
                       [(x509.BasicConstraints(ca=True, path_length=None), True)])
    intermediate_key = ec.generate_private_key(ec.SECP256R1())
    intermediate_after = utc(2038, 6, 30, 12, 0, 0)
    intermediate = build(intermediate_key, root_key, name("Fixture Intermediate"), root.subject,
                         intermediate_after, [(x509.BasicConstraints(ca=True, path_length=0), True)])
    fullchain_leaf_after = utc(2029, 3, 15, 9, 30, 0)
    fullchain_leaf = build(p256, intermediate_key, name("fullchain.example.test"), intermediate.subject,
                           fullchain_leaf_after, [(x509.BasicConstraints(ca=False, path_length=None), True)])
    leaf_key_pem = p256.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                      serialization.NoEncryption()).decode()
    yield "fullchain-with-key.pem", \
        f"Fullchain: leaf notAfter {unix(fullchain_leaf_after)}, its private key, intermediate " \
        f"{unix(intermediate_after)}, root {unix(root_after)}", \
        pem(fullchain_leaf) + leaf_key_pem + pem(intermediate) + pem(root)

    # A CA first and the leaf it issued after it, which expires sooner: only
    # the CA counts for the probe.
    ca_first_leaf_after = utc(2027, 1, 10, 0, 0, 0)
    ca_first_leaf = build(p256, ca_key, name("ca-first.example.test"), ca.subject, ca_first_leaf_after)
    yield "ca-first.pem", \
        f"CA first (notAfter {unix(ca_after)}), then a leaf without basicConstraints, notAfter " \
        f"2027-01-10T00:00:00Z = {unix(ca_first_leaf_after)}", \
        pem(ca) + pem(ca_first_leaf)

    after = utc(2037, 12, 31, 23, 59, 59)
    yield "many-extensions.pem", \
        f"EC P-256 CA with every recognised extension, notAfter 2037-12-31T23:59:59Z = {unix(after)}", \
        pem(build(p256, p256, name("extensions.example.test"), name("extensions.example.test"),
                  after, many_extensions(p256, p256)))

    for file, when, note in [("epoch.pem", utc(1970, 1, 1, 0, 0, 0), "exactly the epoch"),
                             ("year-1950.pem", utc(1950, 6, 30, 12, 0, 0), "UTCTime 50 is 1950"),
                             ("year-2049.pem", utc(2049, 12, 31, 23, 59, 59), "UTCTime 49 is 2049")]:
        yield file, f"EC P-256, notAfter {when:%Y-%m-%dT%H:%M:%SZ} ({note}) = {unix(when)}", \
            pem(self_signed(p256, file, when, not_before=utc(1950, 1, 1, 0, 0, 0)))

    # OpenSSL's trusted form appends trust settings after the certificate
    # inside the same block, so the block holds more than one certificate.
    after = utc(2031, 5, 1, 12, 0, 0)
    trusted = subprocess.run(["openssl", "x509", "-trustout", "-addtrust", "serverAuth"],
                             input=pem(self_signed(p256, "trusted.example.test", after)),
                             capture_output=True, text=True, check=True).stdout
    assert "BEGIN TRUSTED CERTIFICATE" in trusted
    yield "trusted-certificate.pem", \
        f"TRUSTED CERTIFICATE: notAfter {unix(after)}, then trust settings in the same block: unreadable", \
        trusted

    key_pem = p256.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                 serialization.NoEncryption()).decode()
    yield "private-key-then-cert.pem", \
        f"Private key block first, then a certificate with notAfter {unix(after)}: unreadable", \
        key_pem + pem(self_signed(p256, "key-first.example.test", after))


def refusal_fixtures(p256):
    """Files the probe reads as 0, each made to break one rule."""
    after = utc(2031, 5, 1, 12, 0, 0)
    plain = self_signed(p256, "refused.example.test", after,
                        [(x509.BasicConstraints(ca=False, path_length=None), True)])

    brainpool = ec.generate_private_key(ec.BrainpoolP256R1())
    yield "brainpool.pem", "EC key on brainpoolP256r1, not one of the four curves: unreadable", \
        pem(self_signed(brainpool, "brainpool.example.test", after))

    def compress(fields):
        spki = fields[SPKI]
        point = p256.public_key().public_bytes(serialization.Encoding.X962,
                                               serialization.PublicFormat.CompressedPoint)
        fields[SPKI] = spki[:spki.index(b"\x03\x42\x00\x04")] + der_element(0x03, b"\x00" + point)
        fields[SPKI] = der_element(0x30, fields[SPKI][2:])
        return fields
    yield "compressed-point.pem", "EC P-256 key as a compressed point: unreadable", \
        pem_der(rewrite_tbs(plain, p256, compress))

    universal = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "universal.example.test",
                                              _type=x509.name._ASN1Type.UniversalString)])
    yield "universal-string.pem", "Subject commonName as a UniversalString: unreadable", \
        pem(build(p256, p256, universal, name("Fixture CA"), after))

    def negative_serial(fields):
        fields[SERIAL] = bytes.fromhex("0202f234")
        return fields
    yield "negative-serial.pem", "Serial number -3532: unreadable", \
        pem_der(rewrite_tbs(plain, p256, negative_serial))

    def zero_offset(fields):
        fields[VALIDITY] = der_element(0x30, der_element(0x17, b"210501120000Z") +
                                       der_element(0x17, b"310501120000+0000"))
        return fields
    yield "zero-offset.pem", "notAfter written 310501120000+0000 instead of Z: unreadable", \
        pem_der(rewrite_tbs(plain, p256, zero_offset))

    yield "end-label-mismatch.pem", "BEGIN CERTIFICATE closed by END X509 CERTIFICATE: no block", \
        pem(plain).replace("-----END CERTIFICATE-----", "-----END X509 CERTIFICATE-----")

    yield "private-key.pem", "A private key alone: unreadable", \
        p256.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                           serialization.NoEncryption()).decode()


def good_fixtures_by_hand(p256):
    after = utc(2031, 5, 1, 12, 0, 0)
    cert = self_signed(p256, "critical-false.example.test", after,
                       [(x509.BasicConstraints(ca=False, path_length=None), False),
                        (x509.SubjectKeyIdentifier.from_public_key(p256.public_key()), False)])
    yield "critical-false.pem", \
        f"EC P-256, extensions with critical FALSE written out, notAfter {unix(after)}", \
        pem_der(rewrite_tbs(cert, p256, lambda fields: with_extensions(
            fields, lambda extensions: [critical_false(e) for e in extensions])))


def main():
    only = set(sys.argv[1:])
    OUT.mkdir(parents=True, exist_ok=True)
    p256 = ec.generate_private_key(ec.SECP256R1())
    made = [*fixtures(), *refusal_fixtures(p256), *good_fixtures_by_hand(p256)]
    for file, description, text in made:
        if only and file not in only:
            continue
        (OUT / file).write_text(f"# {description}\n{text}")
        print(file)
    if not only or "der.cer" in only:
        # A certificate as raw DER, without PEM text: unreadable.
        after = utc(2031, 5, 1, 12, 0, 0)
        (OUT / "der.cer").write_bytes(self_signed(p256, "der.example.test", after)
                                      .public_bytes(serialization.Encoding.DER))
        print("der.cer")


if __name__ == "__main__":
    main()
