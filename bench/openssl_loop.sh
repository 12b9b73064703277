#!/bin/sh
# The shell loop an operator would write instead of the probe:
#   openssl_loop.sh OUT CERT...
# writes one "path notAfter=..." line per certificate file to OUT.
out=$1
shift
for f; do
  printf '%s ' "$f"
  openssl x509 -noout -enddate -in "$f" 2>/dev/null || echo
done >"$out"
