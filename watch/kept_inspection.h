#pragma once

#include <cstdint>
#include <string>

#include "inspection/inspect.h"
#include "inspection/x509/certificate.h"

namespace watch {

// What a series needs of an inspection, kept past the bytes it was made
// from: an Inspection's spans point into them, and a kubeconfig's embedded
// certificates are decoded inside the YAML parser's buffer.
struct KeptInspection {
  int readable = 0;  // 1 or 0
  int64_t notBefore = 0;
  int64_t notAfter = 0;
  std::string infoLabels;  // as appendInfoLabels writes them; empty when it reads 0
};

KeptInspection keepInspection(const inspection::Inspection& inspection);

// Appends the info series' labels of `certificate` after the file label:
// ,subject="...",issuer="...",serial="...", each value quoted as a label
// value; `scratch` holds a value's text before it is quoted.
void appendInfoLabels(std::string& out, std::string& scratch, const x509::Certificate& certificate);

}  // namespace watch
