#pragma once
// Helpers shared by the test executables.
#include <filesystem>
#include <string>

namespace skryer::test {

// A fresh temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int owner_ = 0;  // the process that made it
};

// The process-wide daily log, started once in a temporary folder; returns
// today's log file (which may not exist yet).
std::filesystem::path global_log_file();

std::string read_text(const std::filesystem::path& path);
// This process's resident memory in KiB (VmRSS); -1 when unknown.
long rss_kib();
void write_text(const std::filesystem::path& path, const std::string& text);

}  // namespace skryer::test
