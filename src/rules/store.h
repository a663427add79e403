#pragma once
// The rules routes of the local server: saving from the editor, fetching from
// and publishing to the online service, and the information request.
#include <cstdint>
#include <optional>
#include <string_view>

#include "json/json.h"

namespace skryer {
namespace http {
struct Server;
}

struct RulesAnswer {
  uint16_t status = 404;
  std::optional<Json> body;  // written compact; nothing gives an empty body
};

RulesAnswer rules_request(http::Server& server, std::string_view path, std::string_view body);

// Body of GET "/rules/info": the active revision and source, whether editor
// saves go to the developer copy, the account and the page language.
std::optional<Json> rules_info_json(http::Server& server);

// Body of GET "/rules/embedded": the built-in document; nothing answers 404.
std::optional<Json> rules_embedded_json();

}  // namespace skryer
