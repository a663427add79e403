// The program's entry point. The start-up sequence is not built yet, so the
// executable only tells so and ends.
#include <cstdio>

int main() {
  std::fputs("skryer " SKRYER_VERSION ": the start-up sequence is not built yet\n", stderr);
  return 1;
}
