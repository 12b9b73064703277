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

// The two lines of one file under `label`, quoted as the probe quotes it.
std::string fileLines(const std::string& label, int good, long long expires);
// Every byte of a textfile but its timestamp line.
std::string withoutTimestamp(const std::string& text);

void copyFile(const std::string& from, const std::string& to);
// A FIFO at `path` with a writer that this process holds open and never
// writes to; returns the writer, or -1.
int fifoWithIdleWriter(const std::string& path);
