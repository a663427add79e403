#include "rules/store.h"

namespace skryer {

// The rules store does not exist yet: its routes answer 404.
RulesAnswer rules_request(http::Server&, std::string_view, std::string_view) { return {}; }

std::optional<Json> rules_info_json(http::Server&) { return std::nullopt; }

std::optional<Json> rules_embedded_json() { return std::nullopt; }

}  // namespace skryer
