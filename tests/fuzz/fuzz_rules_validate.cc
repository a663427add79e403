// Any JSON text, as a document for the rules validator: it must answer with a
// message or a revision, never throw, and its size limit must hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/json.h"
#include "rules/document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = skryer::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc) return 0;
  auto result = skryer::validate_rules(*doc);
  if (result) {
    if (*result != skryer::rules_rev(*doc)) std::abort();
    if (skryer::json::compact(*doc).size() > 262144) std::abort();
  } else if (result.error().empty()) {
    std::abort();
  }
  return 0;
}
