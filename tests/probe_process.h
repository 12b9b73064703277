#pragma once

#include <string>
#include <vector>

// What a finished child process left behind.
struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal number if it was killed
  std::string standardOutput;
  std::string standardError;
};

// Runs `program` with exactly `argv` (argv[0] included; an empty vector passes
// none at all) in `directory`, under umask 022, and waits for it.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& argv,
                         const std::string& directory);

// A fresh directory under /tmp, removed with everything in it at the end.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // The names in the directory, sorted.
  std::vector<std::string> names() const;

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& contents);
