/*
 * Reads the revision, checks key lists and loads the built-in document; a value of the wrong type
 * gives 0 or false, and unparsable text gives null.
 */
#include "rules/document.h"

#include "util/embedded.h"

namespace skryer {
namespace {

bool is_key(const Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  if (text.empty() || text.size() > 64) return false;
  for (char ch : text) {
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

uint64_t rules_rev(const Json& doc) {
  const Json* rev = json::member(doc, "rev");
  if (!rev || !rev->is_number_integer()) return 0;
  // Unsigned values are read first, as one above the int64_t maximum would not survive the signed
  // read below. A signed 5 gives 5, and -3 gives 0.
  if (rev->is_number_unsigned()) return rev->get<uint64_t>();
  int64_t signed_rev = rev->get<int64_t>();
  return signed_rev > 0 ? static_cast<uint64_t>(signed_rev) : 0;
}

bool is_key_list(const Json& value) {
  if (!value.is_array()) return false;
  for (const auto& element : value)
    if (!is_key(element)) return false;
  return true;
}

Json embedded_rules() {
  auto text = embedded_file("data/display-rules.json");
  if (!text) return nullptr;
  auto doc = json::parse(*text);
  return doc ? std::move(*doc) : Json(nullptr);
}

}  // namespace skryer
