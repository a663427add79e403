// Any bytes as a Steam file: the reader never crashes or reads outside the
// text, and an edit of the launch option gives a file that reads again and
// needs that edit no more.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "steam/launch_option.h"
#include "steam/vdf.h"

namespace {

void check_ranges(std::string_view text, const skryer::VdfNodes& nodes) {
  for (const skryer::VdfNode& n : nodes) {
    if (n.is_block) {
      if (n.open_brace >= text.size() || text[n.open_brace] != '{') std::abort();
      check_ranges(text, n.children);
    } else if (n.value.start > n.value.end || n.value.end > text.size()) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = skryer::parse_vdf(text);
  if (!doc) return 0;
  check_ranges(text, *doc);
  for (bool enable : {true, false}) {
    auto edited = skryer::edit_localconfig(text, enable);
    if (!edited) continue;
    if (!skryer::parse_vdf(*edited) || skryer::edit_localconfig(*edited, enable)) std::abort();
  }
  return 0;
}
