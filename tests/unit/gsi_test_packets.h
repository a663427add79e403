#pragma once
// Small builders of GSI packets for the game-state tests.
#include <string>

#include "json/json.h"

namespace skryer::test {

inline Json parse_json(const std::string& text) { return *json::parse(text); }

// One "events" entry carrying a chat event as the game sends it: the event's
// JSON as a text under "data".
inline Json chat_entry(const Json& data) {
  Json entry = Json::object();
  entry["event_type"] = "generic_event";
  entry["data"] = json::compact(data);
  return entry;
}

inline Json chat(const std::string& type, Json slot, Json time, Json value = Json()) {
  Json data = Json::object();
  data["type"] = type;
  if (!value.is_null()) data["value"] = std::move(value);
  data["playerid1"] = std::move(slot);
  if (!time.is_null()) data["time"] = std::move(time);
  return chat_entry(data);
}

inline Json purchase(Json slot, Json item, Json time) {
  return chat("CHAT_MESSAGE_ITEM_PURCHASE", std::move(slot), std::move(time), std::move(item));
}
inline Json hero_kill(Json slot, Json time) { return chat("CHAT_MESSAGE_HERO_KILL", std::move(slot), std::move(time)); }
inline Json glyph(Json slot, Json time) { return chat("CHAT_MESSAGE_GLYPH_USED", std::move(slot), std::move(time)); }

// A playing packet of a Radiant player in `slot` at the given clock.
inline Json playing_packet(int64_t slot, double clock, Json events = Json::array(), Json alive = true) {
  Json p = Json::object();
  p["map"] = {{"matchid", "7000000001"},
              {"game_time", clock + 90},
              {"clock_time", clock},
              {"game_state", "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS"}};
  p["player"] = {{"steamid", "76561190000000002"}, {"team_name", "radiant"}, {"player_slot", slot}};
  p["hero"] = {{"name", "npc_dota_hero_lina"}};
  if (!alive.is_null()) p["hero"]["alive"] = alive;
  p["events"] = std::move(events);
  return p;
}

}  // namespace skryer::test
