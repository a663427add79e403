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
  // Removing a root member (as the packet's trim does) keeps the text read
  // usable: the rest in their new order.
  std::string first_key;
  if (got->root().is_object() && got->root().size() > 0) first_key = std::string(got->root().members()[0].key());
  SharedJson stored(std::move(*got));
  if (stored.compact_text() != compact) std::abort();
  if (!first_key.empty()) {
    auto trimmed = json::Document::parse(text);
    Json tree = *expected;
    if (!trimmed->remove_key(first_key) || !json::remove_key(tree, first_key)) std::abort();
    if (SharedJson(std::move(*trimmed)).compact_text() != json::compact(tree)) std::abort();
  }
  return 0;
}
