/*
 * Turns a packet into the log lines it deserves. The status passed in remembers the state and
 * match id last reported, so a packet that repeats both adds no line. One status must therefore
 * live across packets, and the caller guards it during the call.
 */
#include <fmt/format.h>

#include "gsi/gsi.h"
#include "gsi/readers.h"

namespace skryer {
namespace {

constexpr std::string_view kStatePrefix = "DOTA_GAMERULES_STATE_";

std::string state_text(const json::Value* map) {
  // No map gives empty text, which is reported below as the menu; "DOTA_GAMERULES_STATE_PRE_GAME"
  // becomes "PRE_GAME".
  std::string_view s = map ? json_text(json::member(*map, "game_state")).value_or("") : std::string_view();
  while (s.substr(0, kStatePrefix.size()) == kStatePrefix) s.remove_prefix(kStatePrefix.size());
  return std::string(s);
}

// A text as it is, a non-negative integer as its digits, anything else empty.
std::string matchid_text(const json::Value* map) {
  const json::Value* id = map ? json::member(*map, "matchid") : nullptr;
  if (!id) return {};
  if (id->is_string()) return id->get<std::string>();
  if (id->is_number_unsigned()) return std::to_string(id->get<uint64_t>());
  if (id->is_number_integer() && id->get<int64_t>() >= 0) return std::to_string(id->get<int64_t>());
  return {};
}

}  // namespace

std::vector<std::string> gsi_status_lines(GsiStatus& status, const json::Value& packet) {
  std::vector<std::string> lines;
  if (!status.first_packet_logged) {
    status.first_packet_logged = true;
    lines.emplace_back("first GSI packet from Dota: integration works");
  }
  const json::Value* map = json::member(packet, "map");
  std::string state = state_text(map);
  std::string matchid = matchid_text(map);
  // Either part is enough: the same state under a new id is logged again.
  if (state != status.game_state || matchid != status.matchid) {
    if (!state.empty()) {
      lines.push_back(fmt::format("match {}: {}", matchid.empty() ? "?" : matchid, state));
    } else {
      lines.emplace_back("Dota: not in a match (menu)");
    }
    // Moved only now, after the line above was formatted from them.
    status.game_state = std::move(state);
    status.matchid = std::move(matchid);
  }
  return lines;
}

}  // namespace skryer
