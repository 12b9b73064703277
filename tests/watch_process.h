#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/probe_process.h"

// A certificate that reads, its notAfter, and one that does not.
extern const std::string kGoodCertificate;
inline constexpr long long kGoodNotAfter = 1935403200;
extern const std::string kWatchPrefix;

// One series as the launcher publishes it: under `label`, reading the
// certificate in `pem`, or 0 when `pem` is empty.
struct WatchSeries {
  std::string label;
  std::string pem;
};

// The launcher's textfile after its timestamp family: per family, its HELP
// and TYPE lines and its samples in the order of `series`: readable,
// not_before and not_after for every series (notBefore and notAfter as
// OpenSSL reads them), info for those that read a certificate, its labels
// as the launcher writes them.
std::string watchLines(const std::vector<WatchSeries>& series);
// A family's HELP and TYPE lines, its help text the launcher's own.
std::string watchFamilyHeader(std::string_view name);
// Every byte of the launcher's textfile but its timestamp family.
std::string withoutWatchTimestamp(const std::string& text);

// Runs the launcher with `arguments` after its name.
ProcessResult runWatch(const std::vector<std::string>& arguments, const std::string& directory, int user = kSameUser);
StartedProcess startWatch(const std::vector<std::string>& arguments, const std::string& directory);

