#pragma once

#include <string>
#include <vector>

#include "tests/probe_process.h"

// A certificate that reads, its notAfter, and one that does not.
extern const std::string kGoodCertificate;
inline constexpr long long kGoodNotAfter = 1935403200;
extern const std::string kWatchPrefix;

// Runs the launcher with `arguments` after its name.
ProcessResult runWatch(const std::vector<std::string>& arguments, const std::string& directory, int user = kSameUser);
StartedProcess startWatch(const std::vector<std::string>& arguments, const std::string& directory);

