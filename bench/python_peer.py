#!/usr/bin/env python3
"""What an operator would write instead of the probe: one Python process with
the cryptography package, publishing the same textfile.

    python_peer.py -output FILE CERT...
"""

import os
import sys
import time

from cryptography import x509

# The text format knows only \\ \" and \n; other escapes get a doubled backslash.
ESCAPES = {'"': '\\"', "\\": "\\\\", "\a": "\\\\a", "\b": "\\\\b", "\t": "\\\\t", "\n": "\\n",
           "\v": "\\\\v", "\f": "\\\\f", "\r": "\\\\r"}


def quote(name):
    # Good enough for the corpus, whose names are printable ASCII.
    out = []
    for c in name.decode("utf-8", "surrogateescape"):
        if c in ESCAPES:
            out.append(ESCAPES[c])
        elif c.isprintable():
            out.append(c)
        elif ord(c) < 0x100:
            out.append(f"\\\\x{ord(c):02x}")
        elif ord(c) < 0x10000:
            out.append(f"\\\\u{ord(c):04x}")
        else:
            out.append(f"\\\\U{ord(c):08x}")
    return '"' + "".join(out) + '"'


def inspect(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
        return 1, int(x509.load_pem_x509_certificate(data).not_valid_after_utc.timestamp())
    except Exception:
        return 0, 0


def main():
    args = [os.fsencode(a) for a in sys.argv[1:]]
    if len(args) < 3 or args[0] != b"-output":
        sys.exit(2)
    output, paths = args[1], args[2:]
    lines = [f"vostrel_certificate_probe_timestamp_seconds {int(time.time())}\n"]
    for path in paths:
        good, expires = inspect(path)
        label = quote(os.path.basename(path.rstrip(b"/")) or b"/")
        lines.append(f"vostrel_certificate_readable{{file={label}}} {good}\n")
        lines.append(f"vostrel_certificate_not_after_seconds{{file={label}}} {expires}\n")
    temporary = output + b".tmp"
    with open(temporary, "wb") as f:
        f.write("".join(lines).encode())
    os.rename(temporary, output)


if __name__ == "__main__":
    main()
