#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "inspection/x509/refusal.h"

namespace explain {

// Why the certificate parser refused `der`, in words an operator can act on:
// the rule, the field and the byte where it failed; `block` names where the
// DER came from ("the PEM block on line 3"), or is empty.
std::string describeRefusal(const x509::Refusal& refusal, std::span<const uint8_t> der, std::string_view block = {});

// `text` between double quotes, anything but printable ASCII as \xNN, cut
// after 80 bytes.
std::string quoteForReason(std::string_view text);

}  // namespace explain
