#pragma once

// Temporary stand-ins for what the inspection library is about to offer.

#include <cstddef>
#include <span>
#include <vector>

#include "inspection/explain.h"

// The first PEM block of bytes in memory, by the probe's rules, and why it
// reads 0.
Explanation inspectBytesExplained(std::span<char> bytes);

// Every certificate block of `data` in order, at most `max` + 1, each
// inspected by the probe's rules; `none` says why there are none.
std::vector<Explanation> inspectCertificateBlocks(std::span<char> data, size_t max, std::string& none);
