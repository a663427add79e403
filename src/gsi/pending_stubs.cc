// Stand-ins that keep the server linkable while the match model is built.
#include "gsi/gsi.h"

namespace skryer {

std::vector<std::string> gsi_status_lines(GsiStatus&, const Json&) { return {}; }

// Keeps the latest packet with its count and arrival time, and derives no slots, events or heroes
// from it.
void ingest_packet(GsiState& state, Json packet, uint64_t now) {
  state.last_packet = std::move(packet);
  ++state.packets;
  state.last_packet_at = now;
}

Json state_json(const GsiState& state) {
  Json out = Json::object();
  // Before the first packet this is JSON null, and both numbers below are 0.
  out["state"] = state.last_packet ? *state.last_packet : Json(nullptr);
  out["packets"] = state.packets;
  out["lastPacketAt"] = state.last_packet_at;
  return out;
}

// Allies are an array and purchases an object, even when empty.
Json allies_json(const GsiState&) { return Json::array(); }
Json purchases_json(const GsiState&) { return Json::object(); }
std::vector<MatchRecord> take_finished_records(GsiState&) { return {}; }
bool in_game_now(const GsiState&, uint64_t) { return false; }

}  // namespace skryer
