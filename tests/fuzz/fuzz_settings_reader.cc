// Any bytes as settings.json: the reader never crashes, and what it accepts
// writes back to a file it reads again to the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto settings = skryer::parse_settings(text);
  if (!settings) return 0;
  std::string written = skryer::settings_to_json(*settings);
  auto again = skryer::parse_settings(written);
  if (!again || skryer::settings_to_json(*again) != written) std::abort();
  return 0;
}
