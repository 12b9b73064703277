#pragma once

// The rules of a public key: X(rule, sentence), as refusal.h gathers them.
// {oid} names the curve of an EC key, and {curve} and {coordinate} tell its
// record.
#define X509_PUBLIC_KEY_REFUSALS(X)                                                                               \
  X(kKeyBits, "the public key's BIT STRING does not hold whole octets")                                           \
  X(kRsaParameters, "the RSA key's algorithm parameters are not NULL")                                            \
  X(kRsaModulus, "the RSA modulus is not a positive INTEGER")                                                     \
  X(kRsaExponent, "the RSA public exponent is not a positive INTEGER below 2^63")                                 \
  X(kDsaParameters, "the DSA parameters are not three positive INTEGERs p, q and g")                              \
  X(kDsaValue, "the DSA public value y is not a positive INTEGER")                                                \
  X(kEcParameters,                                                                                                \
    "the EC key does not name its curve (explicit or implied curve parameters); only the named curves {curves} "  \
    "are read")                                                                                                   \
  X(kEcCurve, "the EC key is on curve {oid}, not one of {curves}; re-issue the certificate with a key on one of " \
              "those")                                                                                            \
  X(kEcCompressedPoint, "the EC public key on {curve} is a compressed point; only uncompressed points are read")  \
  X(kEcPointForm, "the EC public key is not an uncompressed {curve} point (04, then {coordinate}-byte X and Y)")  \
  X(kEcPointOffCurve, "the EC public key is not a point on {curve}")                                              \
  X(kEd25519, "the Ed25519 key has parameters or is not 32 bytes long")
