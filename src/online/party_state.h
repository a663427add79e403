#pragma once
// Party-sharing state kept in the server record.
#include <cstdint>
#include <string>

#include "json/json.h"

namespace skryer {

struct PartyShare {
  std::string last_sent;     // change signature of the last snapshot handed to an upload
  Json friends = nullptr;    // friends list of the last successful upload
  uint64_t last_sent_at = 0;
  uint64_t fetched_at = 0;
  bool in_flight = false;
};

}  // namespace skryer
