#pragma once
// The match model kept from the game's packets.
#include <cstdint>
#include <optional>
#include <string>

#include "json/json.h"

namespace skryer {

struct GsiState {
  std::optional<Json> last_packet;
  uint64_t packets = 0;
  uint64_t last_packet_at = 0;
};

// Memory behind the connection status lines.
struct GsiStatus {
  std::string game_state;
  std::string match_id;
  uint64_t friends_logged = 0;
  bool first_packet_logged = false;
  bool wrong_token_warned = false;
};

}  // namespace skryer
