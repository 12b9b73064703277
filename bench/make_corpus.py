#!/usr/bin/env python3
"""Writes the benchmark corpus into a directory outside the repository.

    make_corpus.py DIR

Everything that the probe reports is deterministic: keys come from seeded
private values (RSA from seeded primes), names, serials and validity periods
from a seeded generator. ECDSA signatures differ from run to run, which
changes no reported value. The launcher's layouts (DIR/watch-*/FOLDER/cert.pem)
are hard links to those files. DIR/expected.tsv lists, per file, the values the
probe must publish for it. DIR/complete is written last, so a corpus that has
it is reused as it is.
"""

import datetime
import hashlib
import ipaddress
import os
import random
import shutil
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, ed25519, rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

FILE_COUNT = 10_000
BUNDLE_BYTES = 7_864_320  # 7.5 MiB
HOSTILE_BYTES = 8 << 20
# The launcher's layouts: every file is cert.pem in a folder of its own, so
# that each label needs two elements. 2,000 are for the instruction counts.
WATCH_LAYOUTS = {"watch-10k": 10_000, "watch-100k": 100_000, "watch-2k": 2_000}
WATCH_NAME = "cert.pem"
VERSION = "3"  # bump when the corpus changes shape

EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)


def seededInt(label, index, bits):
    digest = b""
    counter = 0
    while len(digest) * 8 < bits:
        digest += hashlib.sha512(f"{label}/{index}/{counter}".encode()).digest()
        counter += 1
    return int.from_bytes(digest, "big") >> (len(digest) * 8 - bits)


def isProbablePrime(n, rng):
    for p in SMALL_PRIMES:
        if n % p == 0:
            return n == p
    d, s = n - 1, 0
    while d % 2 == 0:
        d //= 2
        s += 1
    for _ in range(32):
        x = pow(rng.randrange(2, n - 2), d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = pow(x, 2, n)
            if x == n - 1:
                break
        else:
            return False
    return True


SMALL_PRIMES = [p for p in range(3, 2000) if all(p % q for q in range(2, int(p**0.5) + 1))]


def seededPrime(rng, bits, e):
    while True:
        candidate = rng.getrandbits(bits) | (3 << (bits - 2)) | 1
        if (candidate - 1) % e and isProbablePrime(candidate, rng):
            return candidate


def seededRsaKey(index):
    rng = random.Random(f"rsa/{index}")
    e = 65537
    p = seededPrime(rng, 1024, e)
    q = seededPrime(rng, 1024, e)
    d = pow(e, -1, (p - 1) * (q - 1))
    public = rsa.RSAPublicNumbers(e, p * q)
    return rsa.RSAPrivateNumbers(
        p, q, d, rsa.rsa_crt_dmp1(d, p), rsa.rsa_crt_dmq1(d, q), rsa.rsa_crt_iqmp(p, q), public
    ).private_key()


def seededEcKey(label, index, curve):
    order = {"secp256r1": 2**256, "secp384r1": 2**384}[curve.name]
    return ec.derive_private_key(seededInt(label, index, 240) % order + 1, curve)


def seededEd25519Key(label, index):
    return ed25519.Ed25519PrivateKey.from_private_bytes(
        seededInt(label, index, 256).to_bytes(32, "big"))


def signHash(key):
    return None if isinstance(key, ed25519.Ed25519PrivateKey) else hashes.SHA256()


WORDS = ["api", "auth", "billing", "cache", "db", "edge", "etcd", "front", "gateway",
         "ingest", "kafka", "ldap", "mail", "metrics", "mq", "node", "proxy", "queue",
         "search", "shard", "storage", "vault", "web", "worker"]
TENANTS = ["acme", "globex", "initech", "umbrella", "hooli", "stark", "wayne", "tyrell",
           "cyberdyne", "soylent", "wonka", "aperture"]
CITIES = [("DE", "Berlin"), ("US", "Austin"), ("FR", "Lyon"), ("JP", "Osaka"),
          ("CZ", "Brno"), ("BR", "Recife"), ("GB", "Leeds"), ("CA", "Halifax")]


def makeName(common, organisation, unit, country, city):
    return x509.Name([
        x509.NameAttribute(NameOID.COUNTRY_NAME, country),
        x509.NameAttribute(NameOID.LOCALITY_NAME, city),
        x509.NameAttribute(NameOID.ORGANIZATION_NAME, organisation),
        x509.NameAttribute(NameOID.ORGANIZATIONAL_UNIT_NAME, unit),
        x509.NameAttribute(NameOID.COMMON_NAME, common),
    ])


def build(subject, subjectKey, issuer, issuerKey, notBefore, notAfter, serial, isCa, sans):
    builder = (x509.CertificateBuilder()
               .subject_name(subject)
               .issuer_name(issuer.subject if issuer else subject)
               .public_key(subjectKey.public_key())
               .serial_number(serial)
               .not_valid_before(notBefore)
               .not_valid_after(notAfter)
               .add_extension(x509.BasicConstraints(ca=isCa, path_length=0 if isCa else None),
                              critical=True)
               .add_extension(x509.SubjectKeyIdentifier.from_public_key(subjectKey.public_key()),
                              critical=False))
    if isCa:
        builder = builder.add_extension(x509.KeyUsage(
            digital_signature=True, content_commitment=False, key_encipherment=False,
            data_encipherment=False, key_agreement=False, key_cert_sign=True, crl_sign=True,
            encipher_only=False, decipher_only=False), critical=True)
    else:
        builder = (builder
                   .add_extension(x509.KeyUsage(
                       digital_signature=True, content_commitment=False,
                       key_encipherment=isinstance(subjectKey, rsa.RSAPrivateKey),
                       data_encipherment=False, key_agreement=False, key_cert_sign=False,
                       crl_sign=False, encipher_only=False, decipher_only=False), critical=True)
                   .add_extension(x509.ExtendedKeyUsage(
                       [ExtendedKeyUsageOID.SERVER_AUTH, ExtendedKeyUsageOID.CLIENT_AUTH]),
                       critical=False)
                   .add_extension(x509.SubjectAlternativeName(sans), critical=False))
    if issuer is not None:
        host = "pki.example.net"
        builder = (builder
                   .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(
                       issuerKey.public_key()), critical=False)
                   .add_extension(x509.AuthorityInformationAccess([
                       x509.AccessDescription(x509.oid.AuthorityInformationAccessOID.OCSP,
                                              x509.UniformResourceIdentifier(f"http://ocsp.{host}")),
                       x509.AccessDescription(x509.oid.AuthorityInformationAccessOID.CA_ISSUERS,
                                              x509.UniformResourceIdentifier(f"http://{host}/ca.crt")),
                   ]), critical=False)
                   .add_extension(x509.CRLDistributionPoints([x509.DistributionPoint(
                       full_name=[x509.UniformResourceIdentifier(f"http://{host}/ca.crl")],
                       relative_name=None, reasons=None, crl_issuer=None)]), critical=False)
                   .add_extension(x509.CertificatePolicies([
                       x509.PolicyInformation(x509.ObjectIdentifier("2.23.140.1.2.2"), None)]),
                       critical=False))
    return builder.sign(issuerKey, signHash(issuerKey))


def pem(cert):
    return cert.public_bytes(serialization.Encoding.PEM)


def seconds(instant):
    return int((instant - EPOCH).total_seconds())


def makeAuthorities():
    start = datetime.datetime(2020, 1, 1, tzinfo=datetime.timezone.utc)
    end = datetime.datetime(2060, 1, 1, tzinfo=datetime.timezone.utc)
    rootKey = seededRsaKey("root")
    root = build(makeName("Example Root CA R1", "Example Trust", "PKI", "DE", "Berlin"),
                 rootKey, None, rootKey, start, end, 1, True, [])
    authorities = {}
    for kind, key in (("ec", seededEcKey("ca", 0, ec.SECP256R1())),
                      ("rsa", seededRsaKey("ca")),
                      ("ed25519", seededEd25519Key("ca", 0))):
        cert = build(makeName(f"Example Issuing CA {kind.upper()} 1", "Example Trust", "PKI",
                              "DE", "Berlin"), key, root, rootKey, start, end, 2 + len(authorities),
                     True, [])
        authorities[kind] = (cert, key)
    return root, authorities


def makeLeaf(index, rng, authorities, rsaKeys):
    roll = rng.random()
    if roll < 0.80:
        kind, key = "ec", seededEcKey("leaf", index, ec.SECP256R1())
    elif roll < 0.82:
        kind, key = "ec", seededEcKey("leaf", index, ec.SECP384R1())
    elif roll < 0.94:
        kind, key = "rsa", rsaKeys[index % len(rsaKeys)]
    else:
        kind, key = "ed25519", seededEd25519Key("leaf", index)
    issuer, issuerKey = authorities[kind]
    tenant = rng.choice(TENANTS)
    service = f"{rng.choice(WORDS)}-{rng.randrange(100)}"
    host = f"{service}.{tenant}.svc.cluster.example"
    sans = [x509.DNSName(host), x509.DNSName(f"{service}.{tenant}.example.com")]
    sans += [x509.DNSName(f"{rng.choice(WORDS)}-{i}.{tenant}.example.com")
             for i in range(rng.randrange(4))]
    if rng.random() < 0.3:
        sans.append(x509.IPAddress(ipaddress.IPv4Address(f"10.{rng.randrange(256)}."
                                                         f"{rng.randrange(256)}.{rng.randrange(1, 255)}")))
    if rng.random() < 0.1:
        sans.append(x509.RFC822Name(f"ops@{tenant}.example.com"))
    country, city = rng.choice(CITIES)
    # notAfter spans expired, current and far-future certificates; those from
    # 2050 on are written as GeneralizedTime.
    notAfter = EPOCH + datetime.timedelta(seconds=rng.randrange(1_640_995_200, 2_871_763_200))
    notBefore = notAfter - datetime.timedelta(days=rng.choice([90, 365, 397, 825, 3650]))
    cert = build(makeName(host, f"{tenant.capitalize()} Inc.", service.split("-")[0], country, city),
                 key, issuer, issuerKey, notBefore, notAfter, rng.getrandbits(127) | 1, False, sans)
    return cert, issuer


def mixedJunk(b64lines):
    """8 MiB of runs of BEGIN lines (some under other labels, some not ending
    in "-----"), header lines and base64 lines of any length, and no END line
    anywhere, so that every candidate is dropped only at the end of its body."""
    rng = random.Random(11)
    begins = [b"-----BEGIN CERTIFICATE-----\n", b"-----BEGIN CERTIFICATE-----\r\n",
              b"-----BEGIN PRIVATE KEY-----\n", b"-----BEGIN CERTIFICATE\n", b"-----BEGIN -----\n"]
    headers = [b"Proc-Type: 4,ENCRYPTED\n", b"DEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n",
               b"Comment: a:b\n"]
    out = bytearray()
    while len(out) < HOSTILE_BYTES:
        for _ in range(rng.randrange(1, 4)):
            out += rng.choice(begins)
        for _ in range(rng.choice([0, 0, 1, 2, 5])):
            out += rng.choice(headers)
        for _ in range(rng.randrange(0, 24)):
            line = rng.choice(b64lines)
            out += line[:rng.choice([64, 64, 64, 16, 3])] + (b"=\n" if rng.random() < 0.05 else b"\n")
    del out[out.rfind(b"\n", 0, HOSTILE_BYTES) + 1:]
    return bytes(out)


def watchFolders(count):
    """Short domain-like folder names, distinct by their number: short, so
    that 100,000 paths relative to the corpus fit in one argument vector."""
    rng = random.Random(f"watch/{count}")
    return [f"{rng.choice(WORDS)}-{i}.{rng.choice(TENANTS)}.net" for i in range(count)]


def writeWatchLayouts(root_dir, expected):
    """Hard links to the certificate files, the i-th folder to file i modulo
    their number; their values are those files'."""
    for layout, count in WATCH_LAYOUTS.items():
        for i, folder in enumerate(watchFolders(count)):
            directory = os.path.join(root_dir, layout, folder)
            os.makedirs(directory)
            source = expected[i % FILE_COUNT]
            os.link(os.path.join(root_dir, source[0]), os.path.join(directory, WATCH_NAME))
            expected.append((f"{layout}/{folder}/{WATCH_NAME}",) + source[1:])


def writeFile(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_corpus.py DIR")
    root_dir = sys.argv[1]
    marker = os.path.join(root_dir, "complete")
    if os.path.exists(marker) and open(marker).read().strip() == VERSION:
        return
    # An older or unfinished corpus: the layouts are made afresh.
    for layout in WATCH_LAYOUTS:
        shutil.rmtree(os.path.join(root_dir, layout), ignore_errors=True)
    certs_dir = os.path.join(root_dir, "certs")
    os.makedirs(certs_dir, exist_ok=True)
    rng = random.Random(20261215)
    root, authorities = makeAuthorities()
    rsaKeys = [seededRsaKey(i) for i in range(4)]
    expected = []
    leaves = []
    for index in range(FILE_COUNT):
        cert, issuer = makeLeaf(index, rng, authorities, rsaKeys)
        body = pem(cert)
        leaves.append(body)
        roll = rng.random()
        if roll < 0.10:
            body += pem(issuer) + pem(root)  # a chain file
        elif roll < 0.15:
            body = (f"subject={cert.subject.rfc4514_string()}\n"
                    f"issuer={cert.issuer.rfc4514_string()}\n").encode() + body
        if rng.random() < 0.05:
            body = body.replace(b"\n", b"\r\n")
        name = f"{index:05d}.pem"
        writeFile(os.path.join(certs_dir, name), body)
        expected.append((f"certs/{name}", 1, seconds(cert.not_valid_after_utc)))

    bundle = bytearray()
    for body in leaves:
        if len(bundle) + len(body) > BUNDLE_BYTES:
            break
        bundle += body
    writeFile(os.path.join(root_dir, "bundle.pem"), bytes(bundle))
    expected.append(("bundle.pem", 1, expected[0][2]))

    # Each hostile file is 8 MiB of lines aimed at a PEM search that rescans,
    # followed by one valid certificate. In every one the first candidate's
    # body runs into the appended certificate's BEGIN line, which is no base64,
    # so it is dropped, and the appended certificate is the first block.
    tail = leaves[1]
    tailExpires = expected[1][2]
    begin = b"-----BEGIN CERTIFICATE-----\n"
    header = b"Proc-Type: 4,ENCRYPTED\n"
    b64rng = random.Random(7)
    alphabet = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    b64line = lambda: bytes(b64rng.choice(alphabet) for _ in range(64)) + b"\n"
    b64lines = [b64line() for _ in range(256)]
    hostile = {
        "hostile-begin.pem": begin * (HOSTILE_BYTES // len(begin)),
        "hostile-headers.pem": begin + header * ((HOSTILE_BYTES - len(begin)) // len(header)),
        "hostile-base64.pem": begin + b"".join(
            b64lines[i % 256] for i in range((HOSTILE_BYTES - len(begin)) // 65)),
        "hostile-mixed.pem": mixedJunk(b64lines),
    }
    for name, junk in hostile.items():
        writeFile(os.path.join(root_dir, name), junk + tail)
        expected.append((name, 1, tailExpires))
    # The same lines with nothing after them: every candidate runs to the end
    # of the data without an END line, and the file holds no block.
    writeFile(os.path.join(root_dir, "hostile-mixed-no-cert.pem"), hostile["hostile-mixed.pem"])
    expected.append(("hostile-mixed-no-cert.pem", 0, 0))
    writeWatchLayouts(root_dir, expected)

    with open(os.path.join(root_dir, "expected.tsv"), "w") as f:
        for path, good, expires in expected:
            f.write(f"{path}\t{good}\t{expires}\n")
    writeFile(marker, (VERSION + "\n").encode())


if __name__ == "__main__":
    main()
