#pragma once
// The match recorder lives inside the match model and sees every packet. It
// follows the player's own match, one at a time, and queues each finished
// record for take_finished_records.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gsi/tracker.h"
#include "json/json.h"
#include "json/shared_json.h"
#include "record/match_record.h"

namespace skryer {

struct MatchRecorder {
  MatchTracker tracker;  // the recorder's own new-match detector
  bool active = false;   // a record is running

  // The running record; starting one resets all of these.
  std::optional<int64_t> slot;  // 0-4 Radiant, 5-9 Dire
  std::optional<double> last_clock;
  std::string name;
  std::string team;  // "radiant" or "dire" as the game writes it
  std::string hero;
  std::vector<Json> series;
  std::vector<Json> items;
  std::vector<Json> abilities;
  std::vector<Json> talents;
  std::vector<Json> events;
  Json matchid;  // as sent by the packet that started the record
  Json steamid;
  Json facet;
  SharedJson last_packet;  // the latest packet with a "map", shared with the match model
  std::array<bool, 8> talent_taken{};
  std::unordered_set<std::string> seen_items;
  std::unordered_set<std::string> event_keys;  // chat and game events alike
  uint64_t started_at = 0;                     // ms since the Unix epoch at clock 0; 0 = not yet known
  double next_series_at = 0;
  std::unordered_map<std::string, int64_t> ability_levels;
  double time_dead = 0;
  bool last_alive = true;
  bool seen_live = false;

  std::vector<MatchRecord> finished;  // waiting for take_finished_records
};

// Last step of ingestion, for every packet, objects or not. `packet` is the
// packet as the match model stores it; the recorder keeps a share of it.
void record_packet(MatchRecorder& recorder, const SharedJson& packet, uint64_t now_ms);

// Closes the running record (nothing when none runs) and queues it when it
// is worth keeping. `win`: the player's team won, lost, or nobody was named.
void finish_match_record(MatchRecorder& recorder, std::optional<bool> win);

// "map"."clock_time" when it is a number.
std::optional<double> map_clock_time(const json::Value& packet);

// An object with a "name" or a "steamid" key: the own player's or hero's
// shape, as against the team-keyed shape of a spectator.
bool is_player_object(const json::Value& value);

}  // namespace skryer
