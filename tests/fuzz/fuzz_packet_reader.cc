// The packet document against the library's reader: for any bytes both
// accept or both refuse, and what they accept is the same value with the
// same compact text, also once a root member is removed. The one intended
// difference: nesting past the reader's limit is refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/document.h"
#include "json/shared_json.h"

using namespace skryer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto expected = json::parse(text);
  auto got = json::Document::parse(text);
  if (got.has_value() != expected.has_value()) {
    // Only a document nested deeper than the limit may be refused alone.
    size_t depth = 0, deepest = 0;
    for (char c : text) {
      if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
      if ((c == ']' || c == '}') && depth > 0) --depth;
    }
    if (got || deepest <= json::kMaxParseDepth) std::abort();
    return 0;
  }
  if (!got) return 0;
  std::string compact = json::compact(*got);
  if (compact != json::compact(*expected) || !json::equal(json::to_json(*got), *expected)) std::abort();
  if (json::compact_fast(*expected) != compact) std::abort();
  SharedJson stored(std::move(*got));
  if (stored.compact_text() != compact) std::abort();
  // Removing root members (as the packet's trim does) keeps the text read
  // usable: the last one (the rest stays in place), then the first (the last
  // moves into its place).
  auto trimmed = json::Document::parse(text);
  Json tree = *expected;
  for (bool last : {true, false}) {
    const json::Value& root = trimmed->root();
    if (!root.is_object() || root.size() == 0) break;
    std::string key(root.members()[last ? root.size() - 1 : 0].key());
    if (!trimmed->remove_key(key) || !json::remove_key(tree, key)) std::abort();
    json::PooledText room;
    auto kept = trimmed->kept_compact(room);
    if (kept && *kept != json::compact(tree)) std::abort();
  }
  return 0;
}
