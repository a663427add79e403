// The top-strip capture on a real X display (run it under xvfb-run): the time
// of one capture on a thread of its own, as each "/screen/top" request runs,
// and on a thread that keeps its connection, then the process's memory over
// many captures. Usage: bench_top_strip [captures]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/gtk_app.h"
#include "screen/top_strip.h"
#include "support/test_support.h"

using namespace skryer;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int captures = argc > 1 ? std::atoi(argv[1]) : 1000;
  auto app = platform::make_gtk_app();
  if (!app) {
    std::fprintf(stderr, "bench_top_strip: %s\n", app.error().c_str());
    return 1;
  }
  size_t size = 0;
  std::vector<double> fresh, kept;
  for (int i = 0; i < 50; ++i) {
    std::thread([&] {
      auto start = Clock::now();
      auto file = capture_top_strip();
      fresh.push_back(ms_since(start));
      size = file ? file->size() : 0;
    }).join();
  }
  if (!size) {
    std::fprintf(stderr, "bench_top_strip: the capture gave nothing\n");
    return 1;
  }
  for (int i = 0; i < 50; ++i) {
    auto start = Clock::now();
    auto file = capture_top_strip();
    kept.push_back(ms_since(start));
  }
  std::printf("one capture of %zu bytes: median %.2f ms on a new thread (its own X connection), %.2f ms on a kept one\n",
              size, median(fresh), median(kept));

  long before = test::rss_kib();
  std::printf("RSS before %d captures: %ld KiB\n", captures, before);
  for (int i = 1; i <= captures; ++i) {
    std::thread([] { (void)capture_top_strip(); }).join();
    if (i % (captures / 4 > 0 ? captures / 4 : 1) == 0) std::printf("  after %4d: %ld KiB\n", i, test::rss_kib());
  }
  return 0;
}
