#pragma once
// The display-rules document in force, as the server record holds it.
#include <cstdint>
#include <string>

#include "json/json.h"

namespace skryer {

struct ActiveRules {
  Json doc = nullptr;
  std::string source;  // "embedded", "dev" or "site"
  uint64_t rev = 0;
};

}  // namespace skryer
