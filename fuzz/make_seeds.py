#!/usr/bin/env python3
"""Writes the seed corpora fuzz/corpus/<target>/ from the certificate fixtures
in inspection/testdata/ and a few hand-picked inputs per target.

    fuzz/make_seeds.py        rewrite every corpus directory
"""
import base64
import pathlib
import re
import shutil
import subprocess
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent
TESTDATA = ROOT.parent / "inspection" / "testdata"
CORPUS = ROOT / "corpus"

PEM_BLOCK = re.compile(rb"-----BEGIN ([^\n]*)-----\n(.*?)-----END \1-----", re.S)


def fixtures():
    return sorted(TESTDATA.glob("*.pem"))


def der_blocks(pem):
    return [base64.b64decode(body) for _, body in PEM_BLOCK.findall(pem)]


def pem_seeds():
    seeds = {path.stem: path.read_bytes() for path in fixtures()}
    leaf = (TESTDATA / "ec-p256.pem").read_bytes()
    block = leaf[leaf.index(b"-----BEGIN"):]
    body = block.split(b"\n")[1:-2]
    seeds["crlf"] = leaf.replace(b"\n", b"\r\n")
    seeds["headers"] = block.replace(b"-----\n", b"-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: x\n\n", 1)
    seeds["broken-then-good"] = b"-----BEGIN A-----\n!!!!\n-----END A-----\n" + block
    seeds["label-mismatch"] = block.replace(b"END CERTIFICATE", b"END X509 CERTIFICATE")
    seeds["empty-block"] = b"-----BEGIN X-----\n-----END X-----\n"
    seeds["no-padding"] = b"-----BEGIN X-----\nQUJD\nQUI\n-----END X-----\n"
    seeds["one-line-body"] = b"-----BEGIN Y-----\n" + b"".join(body) + b"\n-----END Y----- \t\n"
    return seeds


def certificate_seeds():
    seeds = {}
    for path in fixtures():
        for i, der in enumerate(der_blocks(path.read_bytes())):
            seeds[f"{path.stem}-{i}"] = der
    return seeds


def quote_seeds():
    names = [
        b"/etc/ssl/certs/server.crt", b'a"b\\c', b"tab\tline\nend\x01\x1b\x7f",
        "é αβ 中文 😀".encode(), "\u00a0\u00ad\u200b\ufeff\u0085".encode(),
        "\U000f0000\U0002ebf0".encode(), b"\xe9", b"\xed\xa0\x80", b"\xc0\xaf", b"\xe2\x82",
        b"\xff\xe2\x82\xac", b"\xef\xbf\xbd", b"", b"///", b"dir/name//", b"a/..",
        b"C:\\certs\\a.pem", "\u0301".encode(),
    ]
    return {f"name-{i:02}": name for i, name in enumerate(names)}


def command_line_seeds():
    vectors = [
        ["probe", "-output", "/tmp/x.prom", "a.pem", "b.pem"],
        ["probe", "--output=a=b", "a.pem"],
        ["probe", "-output"],
        ["probe", "-output", "-h", "a.pem"],
        ["probe", "-output=", "a.pem"],
        ["probe", "--", "-output", "x"],
        ["probe", "-output", "x", "--", "-a"],
        ["probe", "-x=1", "-h"],
        ["probe", "--help=1", "-x"],
        ["probe", "---output", "x"],
        ["probe", "-=x"],
        ["probe", "-Output", "x", "a"],
        ["probe", "a.pem", "-h"],
        ["probe", "", "-"],
        ["/usr/bin/probe"],
    ]
    return {f"argv-{i:02}": b"\0".join(s.encode() for s in v) for i, v in enumerate(vectors)}


def curve_seeds():
    # The key of each EC fixture: a BIT STRING holding 0x04 || X || Y.
    sizes = {"p224": 28, "p256": 32, "p384": 48, "p521": 66}
    seeds = {}
    for index, (curve, size) in enumerate(sizes.items()):
        der = der_blocks((TESTDATA / f"ec-{curve}.pem").read_bytes())[0]
        length = 2 + 2 * size
        header = bytes([0x03]) + (bytes([length]) if length < 128 else bytes([0x81, length]))
        start = der.index(header + b"\x00\x04") + len(header) + 1
        point = der[start:start + 1 + 2 * size]
        seeds[f"{curve}-fixture"] = bytes([index]) + point
        for change in range(8):
            mode = 1 + change % 3
            seeds[f"{curve}-multiple-{change}"] = (
                bytes([index | mode << 2, change | (change % 3) << 5, 0, change]) + bytes([change + 1, 0x35]))
    return seeds


def watch_seeds():
    # The first byte picks min_elements; the rest is paths, one a line, and a config.
    layouts = [
        b"\x00/etc/kubernetes/pki/ca.crt\n/etc/kubernetes/pki/etcd/ca.crt\n/etc/kubernetes/pki/apiserver.crt\n",
        b"\x01/etc/letsencrypt/live/a.com/cert.pem\n/etc/letsencrypt/live/b.org/cert.pem\n",
        b"\x00/r/a/b\n/r/x/a:b\n/r/z/b\n/q/a:b#1\n",
        b"\x00/\n/w/..\nrelative/./x\n//a//b/\n/a/b\n",
        b"\x03/" + b"d" * 100 + b"/" + b"e" * 100 + b"/" + b"f" * 100 + b"/x.pem\n",
        b"\x00# comment\nmin_elements 2\noptional /a/*.crt # etcd\r\n/b/[#]x\n",
        b"\x00bundle /a\noptional\nmin_elements 0\n",
    ]
    return {f"layout-{i:02}": data for i, data in enumerate(layouts)}


def kubeconfig_seeds():
    # First byte even: a kubeconfig as it is. Odd: certificates to embed, each
    # a little-endian length, a style byte, then the bytes.
    def b64(name):
        return base64.b64encode((TESTDATA / name).read_bytes())

    admin = (b"apiVersion: v1\nclusters:\n- cluster:\n    certificate-authority-data: " + b64("ec-p256.pem") +
             b"\n    server: https://192.0.2.1:6443\n  name: kubernetes\ncontexts:\n- context:\n"
             b"    cluster: kubernetes\n    user: kubernetes-admin\n  name: kubernetes-admin@kubernetes\n"
             b"current-context: kubernetes-admin@kubernetes\nkind: Config\npreferences: {}\nusers:\n"
             b"- name: kubernetes-admin\n  user:\n    client-certificate-data: " + b64("rsa-2048.pem") +
             b"\n    client-key-data: " + b64("private-key.pem") + b"\n")
    kubelet = (b"apiVersion: v1\nclusters:\n- cluster:\n    certificate-authority: pki/ca.crt\n"
               b"    server: https://192.0.2.1:6443\n  name: default-cluster\nusers:\n- name: default-auth\n"
               b"  user:\n    client-certificate: /var/lib/kubelet/pki/kubelet-client-current.pem\n"
               b"    client-key: /var/lib/kubelet/pki/kubelet-client-current.pem\n")
    layouts = [
        admin,
        kubelet,
        b'{"users": [{"user": {"client-certificate-data": "' + b64("expired.pem") + b'"}, "name": "a"}]}',
        b"clusters:\n- name: c\n  cluster: &c {certificate-authority-data: " + b64("chain.pem") +
        b"}\n- cluster: *c\nusers:\n- user: {client-certificate-data: *x}\n- user: {client-certificate: [a]}\n",
        b"users:\n- name: bad\n  user: {client-certificate-data: \"QUJD!RA==\", client-certificate: \"a\\0b\"}\n",
        b"users: [\n  {name: x\n",
        b"users: " + b"[" * 70 + b"]" * 70 + b"\n",
        b"---\nusers: []\n---\nclusters: [\n",
    ]
    seeds = {f"kubeconfig-{i:02}": b"\x00" + data for i, data in enumerate(layouts)}
    for index, names in enumerate([["ec-p256.pem", "rsa-2048.pem"], ["chain.pem", "private-key-then-cert.pem"],
                                   ["der.cer", "expired.pem", "trusted-certificate.pem", "end-label-mismatch.pem"]]):
        data = b"\x01"
        for style, name in enumerate(names):
            body = (TESTDATA / name).read_bytes()
            data += len(body).to_bytes(2, "little") + bytes([(style * 3 + index) & 0x0f]) + body
        seeds[f"embedded-{index:02}"] = data
    return seeds


def tlv(tag, contents):
    size = len(contents)
    if size < 0x80:
        return bytes([tag, size]) + contents
    octets = size.to_bytes((size.bit_length() + 7) // 8, "big")
    return bytes([tag, 0x80 | len(octets)]) + octets + contents


def seq(*elements):
    return tlv(0x30, b"".join(elements))


def oid(contents_hex):
    return tlv(0x06, bytes.fromhex(contents_hex))


SIGNED_DATA = oid("2a864886f70d010702")
DATA = oid("2a864886f70d010701")


def pkcs7_seeds():
    chain = der_blocks((TESTDATA / "chain.pem").read_bytes())
    leaf = der_blocks((TESTDATA / "ec-p256.pem").read_bytes())[0]

    def bundle(certificates, after=b""):
        signed = seq(tlv(0x02, b"\x01"), tlv(0x31, b""), seq(DATA), tlv(0xa0, b"".join(certificates)) if
                     certificates is not None else b"", after, tlv(0x31, b""))
        return seq(SIGNED_DATA, tlv(0xa0, signed))

    with_crl = bundle([leaf], tlv(0xa1, seq(seq(), seq(), tlv(0x03, b"\x00"))))
    return {
        "chain": bundle(chain),
        "one": bundle([leaf]),
        "with-crl": with_crl,
        "other-choice": bundle([tlv(0xa2, b""), leaf]),
        "no-certificates": bundle(None),
        "ber": b"\x30\x80" + with_crl[2 + (with_crl[1] & 0x7f):] + b"\x00\x00",
        "data": seq(DATA, tlv(0xa0, tlv(0x04, b"x"))),
    }


def crl_seeds():
    algorithm = seq(oid("2a8648ce3d040302"))
    issuer = seq(tlv(0x31, seq(oid("550403"), tlv(0x0c, b"ca"))))

    def utc(text):
        return tlv(0x17, text)

    reason = seq(seq(oid("551d15"), tlv(0x04, b"\x0a\x01\x01")))
    entries = seq(*[seq(tlv(0x02, bytes([n])), utc(b"261231000000Z"), reason) for n in range(1, 4)])
    number = tlv(0xa0, seq(seq(oid("551d14"), tlv(0x04, b"\x02\x01\x05"))))

    def signed(tbs):
        return seq(tbs, algorithm, tlv(0x03, b"\x00" + bytes(8)))

    return {
        "v2": signed(seq(tlv(0x02, b"\x01"), algorithm, issuer, utc(b"261231000000Z"), utc(b"270101000000Z"),
                         entries, number)),
        "v1-no-next-update": signed(seq(algorithm, issuer, utc(b"261231000000Z"))),
        "generalized": signed(seq(tlv(0x02, b"\x01"), algorithm, issuer, tlv(0x18, b"20261231000000Z"),
                                  tlv(0x18, b"20661231000000Z"), number)),
        "offset-time": signed(seq(algorithm, issuer, utc(b"2612310000+0200"))),
    }


def jks_seeds():
    import hashlib
    certificates = der_blocks((TESTDATA / "chain.pem").read_bytes())

    def u32(value):
        return value.to_bytes(4, "big")

    def utf(text):
        return len(text).to_bytes(2, "big") + text

    def certificate(der, version):
        return (utf(b"X.509") if version == 2 else b"") + u32(len(der)) + der

    def keystore(magic, version, entries, passphrase=b"pass"):
        body = u32(magic) + u32(version) + u32(len(entries)) + b"".join(entries)
        whitened = passphrase.decode().encode("utf-16-be") + b"Mighty Aphrodite" + body
        return bytes([len(passphrase)]) + passphrase + body + hashlib.sha1(whitened).digest()

    def trusted(alias, der, version=2):
        return u32(2) + utf(alias) + bytes(8) + certificate(der, version)

    def private(alias, chain, version=2):
        return (u32(1) + utf(alias) + bytes(8) + u32(5) + b"\x30\x03\x02\x01\x00" + u32(len(chain)) +
                b"".join(certificate(der, version) for der in chain))

    secret = u32(3) + utf(b"aes") + bytes(8) + b"\xac\xed\x00\x05" + bytes(12)
    # A sealed key's stream as JCEKS writes one: an object of a class with no
    # fields whose superclass has two byte arrays and two strings.
    byte_array = b"\x72" + utf(b"[B") + bytes(8) + b"\x02\x00\x00\x78\x70"
    sealed = (b"\xac\xed\x00\x05\x73\x72" + utf(b"com.example.Sealed") + bytes(8) + b"\x02\x00\x00\x78" +
              b"\x72" + utf(b"javax.crypto.SealedObject") + bytes(8) + b"\x02\x00\x04" +
              b"[" + utf(b"encodedParams") + b"\x74" + utf(b"[B") +
              b"[" + utf(b"encryptedContent") + b"\x71\x00\x7e\x00\x02" +
              b"L" + utf(b"paramsAlg") + b"\x74" + utf(b"Ljava/lang/String;") +
              b"L" + utf(b"sealAlg") + b"\x71\x00\x7e\x00\x03" + b"\x78\x70" +
              b"\x75" + byte_array + u32(3) + b"abc" + b"\x75\x71\x00\x7e\x00\x05" + u32(4) + b"wxyz" +
              b"\x74" + utf(b"PBE") + b"\x74" + utf(b"PBE"))
    sealed_entry = u32(3) + utf(b"sealed") + bytes(8) + sealed
    return {
        "jks-trusted": keystore(0xFEEDFEED, 2, [trusted(b"root", certificates[1]), trusted(b"leaf", certificates[0])]),
        "jks-key": keystore(0xFEEDFEED, 2, [private(b"server", certificates)]),
        "jks-v1": keystore(0xFEEDFEED, 1, [trusted(b"\xc3\xa9\xc0\x80", certificates[0], 1),
                                           private(b"k", certificates[:1], 1)]),
        "jceks-secret-last": keystore(0xCECECECE, 2, [trusted(b"root", certificates[1]), secret]),
        "jceks-secret-first": keystore(0xCECECECE, 2, [sealed_entry, trusted(b"root", certificates[1])]),
        "empty-passphrase": keystore(0xFEEDFEED, 2, [trusted(b"a", certificates[0])], b""),
    }


def read_tlv(data, at):
    """The tag, the contents' start and the element's end at `at` (DER, lengths of up to four octets)."""
    tag, length = data[at], data[at + 1]
    start = at + 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[start:start + count], "big")
        start += count
    return tag, start, start + length


def name_text_seeds():
    seeds = {}
    for path in fixtures():
        for i, der in enumerate(der_blocks(path.read_bytes())):
            _, tbs, _ = read_tlv(der, 0)
            _, at, _ = read_tlv(der, tbs)
            fields = []
            while at < len(der) and len(fields) < 6:
                tag, start, end = read_tlv(der, at)
                fields.append((tag, start, end))
                at = end
            if fields and fields[0][0] == 0xA0:
                fields = fields[1:]
            # serial, signature, issuer, validity, subject
            for field, index in (("issuer", 2), ("subject", 4)):
                if len(fields) > index and fields[index][0] == 0x30:
                    seeds[f"{path.stem}-{i}-{field}"] = der[fields[index][1]:fields[index][2]]
    def attribute(oid, tag, value):
        inner = bytes([0x06, len(oid)]) + oid + bytes([tag, len(value)]) + value
        return bytes([0x31, len(inner) + 2, 0x30, len(inner)]) + inner
    cn = bytes([0x55, 0x04, 0x03])
    seeds["bmp"] = attribute(cn, 0x1E, b"\x00A\xd8\x3d\xde\x00\xd8\x00")
    seeds["teletex"] = attribute(cn, 0x14, b"caf\xe9\x9b\x00")
    seeds["escapes"] = attribute(cn, 0x0C, b' #a,b+c"d\\e<f>g;h\n ')
    seeds["unknown"] = attribute(bytes([0x2A, 0x03, 0x04]), 0x04, b"\x01\x02")


def pkcs12_seeds():
    # Keystores that OpenSSL writes around one fixture certificate, with one
    # iteration so that the fuzzer's cap leaves them readable; each seed is
    # the passphrase's length byte (high bit: given), the passphrase, the file.
    certificate = TESTDATA / "ec-p256.pem"
    layouts = {
        "default": ["-passout", "pass:x"],
        "legacy": ["-legacy", "-passout", "pass:x"],
        "3des-sha1": ["-certpbe", "PBE-SHA1-3DES", "-macalg", "sha1", "-passout", "pass:x"],
        "plain": ["-nomac", "-certpbe", "NONE", "-passout", "pass:x"],
        "nomac-aes": ["-nomac", "-certpbe", "AES-128-CBC", "-passout", "pass:x"],
        "empty": ["-passout", "pass:"],
    }
    seeds = {}
    with tempfile.TemporaryDirectory() as scratch:
        for name, options in layouts.items():
            out = pathlib.Path(scratch) / f"{name}.p12"
            subprocess.run(["openssl", "pkcs12", "-export", "-nokeys", "-in", str(certificate), "-caname", "seed",
                            "-iter", "1", *options, "-out", str(out)], check=True, capture_output=True)
            passphrase = b"" if "pass:" in options else b"x"
            given = 0x80 | len(passphrase) if passphrase else 0
            seeds[name] = bytes([given]) + passphrase + out.read_bytes()
    return seeds


def write(target, seeds):
    directory = CORPUS / target
    shutil.rmtree(directory, ignore_errors=True)
    directory.mkdir(parents=True)
    for name, data in seeds.items():
        (directory / name).write_bytes(data)


def main():
    write("pem_fuzzer", pem_seeds())
    write("inspect_fuzzer", {path.stem: path.read_bytes() for path in fixtures()})
    write("certificate_fuzzer", certificate_seeds())
    write("quote_fuzzer", quote_seeds())
    write("command_line_fuzzer", command_line_seeds())
    write("curve_fuzzer", curve_seeds())
    write("watch_fuzzer", watch_seeds())
    write("kubeconfig_fuzzer", kubeconfig_seeds())
    write("pkcs7_fuzzer", pkcs7_seeds())
    write("crl_fuzzer", crl_seeds())
    write("jks_fuzzer", jks_seeds())
    write("name_text_fuzzer", name_text_seeds())

    write("pkcs12_fuzzer", pkcs12_seeds())


if __name__ == "__main__":
    main()
