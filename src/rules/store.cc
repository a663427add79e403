#include "rules/store.h"

#include "rules/document.h"

namespace skryer {

// The rules store does not exist yet: its routes answer 404.
RulesAnswer rules_request(http::Server&, std::string_view, std::string_view) { return {}; }

std::optional<Json> rules_info_json(http::Server&) { return std::nullopt; }

std::optional<Json> rules_embedded_json() {
  Json doc = embedded_rules();
  if (doc.is_null()) return std::nullopt;
  return doc;
}

}  // namespace skryer
