// Reading settings.json as the start does, for files a damaged or hostile
// disk may hold: each file named on the command line is read once and its
// time and the process's peak memory so far are printed. Without arguments,
// two files are made: 30,000 nested lists in an unknown member (60 KB) and
// 3,000,000 (6 MB).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/settings.h"
#include "util/files.h"

using namespace skryer;

namespace {

long peak_rss_kb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::string nested(size_t levels) {
  return "{\"lang\": \"en\", \"theme\": " + std::string(levels, '[') + std::string(levels, ']') + "}";
}

void measure(const std::string& name, const std::string& text) {
  auto start = std::chrono::steady_clock::now();
  auto parsed = parse_settings(text);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %zu bytes, %s, %.1f ms, peak RSS %ld MB\n", name.c_str(), text.size(),
              parsed ? "read" : "refused", ms, peak_rss_kb() / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      auto text = read_file(argv[i]);
      if (!text) {
        std::fprintf(stderr, "cannot read %s\n", argv[i]);
        return 1;
      }
      measure(argv[i], *text);
    }
    return 0;
  }
  measure("30,000 levels", nested(30000));
  measure("3,000,000 levels", nested(3000000));
  return 0;
}
