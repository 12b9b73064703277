#pragma once

// The rules of an issuer's or subject's attribute value, each refusing the
// value of the attribute {oid}: X(rule, sentence), as refusal.h gathers them.
#define X509_NAME_VALUE "the name has a value the reader refuses: its {oid} is "
#define X509_NAME_REFUSALS(X)                                                                                  \
  X(kNameValueType,                                                                                            \
    X509_NAME_VALUE "{found}; only UTF8String, PrintableString, TeletexString, IA5String, NumericString and "  \
                    "BMPString are read")                                                                      \
  X(kNameValueUtf8, X509_NAME_VALUE "a UTF8String that is not valid UTF-8: {text}")                            \
  X(kNameValuePrintable, X509_NAME_VALUE "a PrintableString with a character outside that type's set: {text}") \
  X(kNameValueIa5, X509_NAME_VALUE "an IA5String with a byte above 0x7F: {text}")                              \
  X(kNameValueNumeric, X509_NAME_VALUE "a NumericString with a character other than a digit or space: {text}") \
  X(kNameValueBmp, X509_NAME_VALUE "a BMPString of an odd number of bytes")
