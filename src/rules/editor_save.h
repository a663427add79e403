#pragma once
// Saving the document the rules editor sends.
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace skryer {
namespace http {
struct Server;
}

struct SavedRules {
  uint64_t rev = 0;
  std::string source;  // "dev" or "site"
};

// The body's member `rules`, validated, stamped with the current time as its
// revision and stored in the developer copy (while it exists) or the cached
// copy, then put in force and broadcast. Nothing changes on failure.
Result<SavedRules> save_editor_rules(http::Server& server, std::string_view body);

}  // namespace skryer
