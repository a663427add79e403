#pragma once
// What the process-wide test log gained since the object was made.
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace skryer::test {

class LogTail {
 public:
  LogTail() : file_(global_log_file()) {
    std::error_code ec;
    auto size = std::filesystem::file_size(file_, ec);
    start_ = ec ? 0 : static_cast<size_t>(size);
  }
  std::string text() const {
    std::string all = read_text(file_);
    return all.size() > start_ ? all.substr(start_) : std::string();
  }
  // How often `needle` occurs in the new text.
  size_t count(const std::string& needle) const {
    std::string t = text();
    size_t n = 0;
    for (size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + needle.size())) ++n;
    return n;
  }

 private:
  std::filesystem::path file_;
  size_t start_ = 0;
};

}  // namespace skryer::test
