"""Textfiles in the layout of the launcher that publishes notBefore, the info
series and CRLs: each family's HELP and TYPE lines, then its lines, families
grouped. The tests of the alerts and the dashboard serve these through the
real node exporter for the series the launcher does not publish yet."""

import os
import time

from authority import reading

HELP = {
    "vostrel_certificate_probe_timestamp_seconds": "When the certificates were read, in Unix seconds.",
    "vostrel_certificate_readable": "1 if the file holds a certificate that the probe accepts, else 0.",
    "vostrel_certificate_not_after_seconds": "The certificate's notAfter in Unix seconds, 0 when unreadable.",
    "vostrel_certificate_not_before_seconds": "The certificate's notBefore in Unix seconds, 0 when unreadable.",
    "vostrel_certificate_info": "The certificate's subject, issuer and serial, for readable files.",
    "vostrel_crl_readable": "1 if the file holds a CRL that the launcher accepts, else 0.",
    "vostrel_crl_this_update_seconds": "The CRL's thisUpdate in Unix seconds, 0 when unreadable.",
    "vostrel_crl_next_update_seconds": "The CRL's nextUpdate in Unix seconds, 0 when unreadable.",
}


def quoted(value):
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def write(textfile, certificates=(), crls=(), timestamp=None):
    """Publishes textfile, renamed into place as the launcher does.
    certificates: (label, reading or None for unreadable); crls: (label,
    thisUpdate, nextUpdate or None for a CRL without one), or (label, None,
    None) for an unreadable one."""
    families = {name: [] for name in HELP}
    families["vostrel_certificate_probe_timestamp_seconds"].append(
        ("", int(time.time()) if timestamp is None else timestamp))
    for label, facts in certificates:
        file = "file=" + quoted(label)
        families["vostrel_certificate_readable"].append((file, int(facts is not None)))
        families["vostrel_certificate_not_after_seconds"].append((file, facts["not_after"] if facts else 0))
        families["vostrel_certificate_not_before_seconds"].append((file, facts["not_before"] if facts else 0))
        if facts:
            identity = "".join(f",{key}={quoted(facts[key])}" for key in ("subject", "issuer", "serial"))
            families["vostrel_certificate_info"].append((file + identity, 1))
    for label, thisUpdate, nextUpdate in crls:
        file = "file=" + quoted(label)
        families["vostrel_crl_readable"].append((file, int(thisUpdate is not None)))
        families["vostrel_crl_this_update_seconds"].append((file, thisUpdate or 0))
        if nextUpdate is not None or thisUpdate is None:
            families["vostrel_crl_next_update_seconds"].append((file, nextUpdate or 0))
    lines = []
    for name, series in families.items():
        if series:
            lines += [f"# HELP {name} {HELP[name]}", f"# TYPE {name} gauge"]
            lines += [f"{name}{{{labels}}} {value}" if labels else f"{name} {value}" for labels, value in series]
    with open(textfile + ".tmp", "w", encoding="utf-8") as f:
        f.write("".join(line + "\n" for line in lines))
    os.rename(textfile + ".tmp", textfile)


def publishCertificates(textfile, paths):
    """The textfile that the launcher publishes for these certificate files,
    each under its base name, from openssl's reading of them."""
    write(textfile, [(os.path.basename(path), reading(path)) for path in paths])
