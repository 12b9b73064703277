#pragma once

// The certificate's own rules: X(rule, sentence), as refusal.h gathers them.
#define X509_CERTIFICATE_REFUSALS(X)                                                                       \
  X(kTrailingBytes,                                                                                        \
    "{length} bytes follow the certificate inside its PEM block (OpenSSL's trust settings, or a second "   \
    "certificate in the same block); write the certificate alone, e.g. with openssl x509 -in FILE -out "   \
    "NEW.pem")                                                                                             \
  X(kVersion, "the version field holds {integer}; only 0, 1 and 2 (versions 1 to 3) exist")                \
  X(kNegativeSerial,                                                                                       \
    "the serial number is negative; RFC 5280 serials are positive, so the issuer must re-issue the "       \
    "certificate")                                                                                         \
  X(kAlgorithmMismatch, "the signature algorithm inside the signed part differs from the one outside it")  \
  X(kTimeType, "the time is {found}, not a UTCTime or GeneralizedTime")                                    \
  X(kUniqueIdInV1, "a version 1 certificate carries a unique identifier, which only versions 2 and 3 may") \
  X(kExtensionsNotV3, "a certificate of version 1 or 2 carries extensions, which only version 3 may")      \
  X(kSignatureValue, "the signature value is not a well-formed BIT STRING")
