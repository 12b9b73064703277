"""A certificate authority made by openssl at test time, which issues
certificates with any notBefore and notAfter (openssl req and x509 of
OpenSSL 3.0 only issue from now on) and CRLs with any thisUpdate and
nextUpdate, and openssl's own reading of them."""

import calendar
import os
import secrets
import subprocess
import time

CONFIG = """\
[req]
distinguished_name = name
[name]
[authority]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[ca]
default_ca = issuing
[issuing]
database = {directory}/index.txt
new_certs_dir = {directory}
serial = {directory}/serial
crlnumber = {directory}/crlnumber
certificate = {directory}/ca.pem
private_key = {directory}/ca.key
default_md = sha256
policy = anything
unique_subject = no
x509_extensions = leaf
[anything]
commonName = supplied
organizationName = optional
[leaf]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""


def openssl(*args):
    return subprocess.run(["openssl", *args], check=True, capture_output=True, timeout=60,
                          text=True).stdout


def asn1Time(seconds):
    return time.strftime("%Y%m%d%H%M%SZ", time.gmtime(seconds))


class Authority:
    def __init__(self, directory):
        os.makedirs(directory)
        self.directory = directory
        self.config = os.path.join(directory, "openssl.cnf")
        with open(self.config, "w", encoding="ascii") as f:
            f.write(CONFIG.format(directory=directory))
        open(os.path.join(directory, "index.txt"), "w").close()
        with open(os.path.join(directory, "serial"), "w", encoding="ascii") as f:
            f.write(secrets.token_hex(8).upper() + "\n")
        with open(os.path.join(directory, "crlnumber"), "w", encoding="ascii") as f:
            f.write("1000\n")
        openssl("req", "-x509", "-config", self.config, "-extensions", "authority",
                "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", os.path.join(directory, "ca.key"), "-out", os.path.join(directory, "ca.pem"),
                "-days", "3650", "-subj", "/O=certificate_metrics tests/CN=Test CA")

    def issue(self, path, notBefore, notAfter):
        """Writes a certificate valid from notBefore to notAfter (Unix
        seconds) for the file's base name to path, its key beside it."""
        request = path + ".csr"
        openssl("req", "-new", "-config", self.config, "-newkey", "ec", "-pkeyopt",
                "ec_paramgen_curve:P-256", "-nodes", "-keyout", path + ".key", "-out", request,
                "-subj", f"/O=Example, Inc./CN={os.path.basename(path)}")
        openssl("ca", "-batch", "-config", self.config, "-preserveDN", "-notext", "-in", request,
                "-out", path, "-startdate", asn1Time(notBefore), "-enddate", asn1Time(notAfter))
        return path


    def revocationList(self, path, thisUpdate, nextUpdate):
        """Writes the authority's CRL with thisUpdate and nextUpdate (Unix
        seconds) to path, in PEM, as easy-rsa makes one with openssl ca."""
        openssl("ca", "-batch", "-config", self.config, "-gencrl", "-out", path,
                "-crl_lastupdate", asn1Time(thisUpdate), "-crl_nextupdate", asn1Time(nextUpdate))
        return path


def makeCertificate(directory, name, days):
    """A self-signed certificate valid from now for days."""
    path = os.path.join(directory, name)
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", path + ".key", "-out", path, "-days", str(days), "-subj", f"/CN={name}")
    return path


def reading(path):
    """What openssl reads in the certificate file: subject and issuer as
    RFC 4514 strings, the serial in hex, notBefore and notAfter in Unix
    seconds."""
    fields = dict(line.split("=", 1) for line in openssl(
        "x509", "-in", path, "-noout", "-nameopt", "RFC2253", "-subject", "-issuer", "-serial",
        "-startdate", "-enddate").splitlines())
    seconds = lambda text: calendar.timegm(time.strptime(text, "%b %d %H:%M:%S %Y GMT"))
    return {"subject": fields["subject"], "issuer": fields["issuer"], "serial": fields["serial"],
            "not_before": seconds(fields["notBefore"]), "not_after": seconds(fields["notAfter"])}
