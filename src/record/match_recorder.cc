/*
 * Follows a match packet by packet and gathers its record in a MatchRecorder. record_packet drives
 * it: the match tracker is asked first and may close the open record, a pre-game or in-progress
 * state opens a new one, the note functions then each take their part of the packet, and a
 * post-game state closes the record with the result. Since packets can repeat the same facts, the
 * recorder remembers seen items and events, the highest ability levels and the talents taken, and
 * only news is added to those lists.
 */
#include "record/match_recorder.h"

#include <cmath>
#include <string_view>

#include "gsi/readers.h"

namespace skryer {
namespace {

constexpr std::string_view kPreGame = "DOTA_GAMERULES_STATE_PRE_GAME";
constexpr std::string_view kInProgress = "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS";
constexpr std::string_view kPostGame = "DOTA_GAMERULES_STATE_POST_GAME";
constexpr std::string_view kChatPrefix = "CHAT_MESSAGE_";
constexpr double kSeriesEvery = 30.0;

constexpr std::string_view kChatTypes[] = {
    "CHAT_MESSAGE_HERO_KILL",          "CHAT_MESSAGE_ITEM_PURCHASE", "CHAT_MESSAGE_BUYBACK",
    "CHAT_MESSAGE_TOWER_KILL",         "CHAT_MESSAGE_BARRACKS_KILL", "CHAT_MESSAGE_STREAK_KILL",
    "CHAT_MESSAGE_FIRSTBLOOD",         "CHAT_MESSAGE_COURIER_LOST",  "CHAT_MESSAGE_OBSERVER_WARD_KILLED",
    "CHAT_MESSAGE_SENTRY_WARD_KILLED", "CHAT_MESSAGE_SCAN_USED",     "CHAT_MESSAGE_SMOKE_ACTIVATED",
    "CHAT_MESSAGE_RUNE_BOTTLE",
};

constexpr std::string_view kGameEventTypes[] = {"roshan_killed", "aegis_picked_up", "bounty_rune_pickup"};

template <size_t N>
bool one_of(std::string_view text, const std::string_view (&list)[N]) {
  for (std::string_view s : list)
    if (text == s) return true;
  return false;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A non-empty text, or nothing.
std::optional<std::string_view> filled_text(const json::Value* value) {
  auto text = json_text(value);
  if (text && text->empty()) return std::nullopt;
  return text;
}

// A number truncated toward zero into the signed 64-bit range (NaN as 0).
std::optional<int64_t> whole_of(const json::Value* value) {
  if (!value || !value->is_number()) return std::nullopt;
  return value_as_whole(value).value;
}

// The tracker and the finished records outlive a single match, so they are carried over the reset.
// Everything else returns to its default, including the sets of things already seen; otherwise an
// item from the last match would be missing from this one.
void start_record(MatchRecorder& r, const json::Value& map) {
  MatchTracker tracker = std::move(r.tracker);
  std::vector<MatchRecord> finished = std::move(r.finished);
  r = MatchRecorder();
  r.tracker = std::move(tracker);
  r.finished = std::move(finished);
  const json::Value* matchid = json::member(map, "matchid");
  r.matchid = matchid ? json::to_json(*matchid) : Json(nullptr);
  r.active = true;
  r.seen_live = true;
}

void note_player(MatchRecorder& r, const json::Value* player) {
  if (!player || !is_player_object(*player)) return;
  // A field that is missing or empty leaves the value from an earlier packet in place.
  if (auto steamid = filled_text(json::member(*player, "steamid"))) r.steamid = std::string(*steamid);
  if (auto name = filled_text(json::member(*player, "name"))) r.name = *name;
  if (auto team = filled_text(json::member(*player, "team_name"))) r.team = *team;
  // team_slot is preferred and player_slot is the fallback. The team is read above first, because
  // it decides the offset: a value of 2 gives slot 7 for "dire" and slot 2 otherwise.
  std::optional<int64_t> value = whole_of(json::member(*player, "team_slot"));
  if (!value) value = whole_of(json::member(*player, "player_slot"));
  // The game numbers slots within a team; the team gives the half.
  if (value) r.slot = (r.team == "dire" ? 5 : 0) + *value % 5;
}

void note_hero(MatchRecorder& r, const json::Value* hero) {
  if (!hero || !is_player_object(*hero)) return;
  if (auto name = filled_text(json::member(*hero, "name"))) r.hero = *name;
  if (const json::Value* facet = json::member(*hero, "facet")) r.facet = json::to_json(*facet);
}

void note_start(MatchRecorder& r, std::optional<double> clock, uint64_t now_ms) {
  if (!clock) return;
  // Wall time less game clock is the moment the clock stood at 0: at 1000000 ms with a clock of
  // 90, that is 910000. A pause stops the game clock but not the wall clock and so pushes later
  // estimates up, which is why the smallest is kept. The floor of 1 leaves 0 free to mean unknown.
  double estimate = std::max(static_cast<double>(now_ms) - *clock * 1000.0, 1.0);
  // As a double this constant is 2^64, the first value that no longer fits; casting it or anything
  // above it would be undefined.
  uint64_t at = estimate >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(estimate);
  if (r.started_at == 0 || r.started_at > at) r.started_at = at;
}

// Time counts only between two packets that both show the hero dead, and only when the clock moved
// forward. A hero alive at 99 and dead at 100, 101 and 103 adds 1 + 2 = 3 seconds. A missing
// "alive" is taken as alive.
void note_dead_time(MatchRecorder& r, const json::Value* hero, double t) {
  const json::Value* alive_value = hero ? json::member(*hero, "alive") : nullptr;
  bool alive = alive_value && alive_value->is_boolean() ? alive_value->get<bool>() : true;
  if (r.last_clock && t > *r.last_clock && !alive && !r.last_alive) r.time_dead += t - *r.last_clock;
  r.last_clock = t;
  r.last_alive = alive;
}

void note_items(MatchRecorder& r, const json::Value& packet, double t) {
  const json::Value* items = json::member(packet, "items");
  if (!items || !items->is_object()) return;
  for (auto it = items->begin(); it != items->end(); ++it) {
    std::string_view key = it.key();
    if (!starts_with(key, "slot") && !starts_with(key, "neutral") && !starts_with(key, "teleport")) continue;
    auto name = filled_text(json::member(it.value(), "name"));
    if (!name || *name == "empty") continue;
    // An item is listed once per match, at the clock of the packet that first showed it; a second
    // copy, or the same item bought again, adds nothing.
    if (!r.seen_items.emplace(*name).second) continue;
    Json entry = Json::object();
    entry["name"] = std::string(*name);
    entry["t"] = t;
    r.items.push_back(std::move(entry));
  }
}

void note_abilities(MatchRecorder& r, const json::Value& packet, double t) {
  const json::Value* abilities = json::member(packet, "abilities");
  if (!abilities || !abilities->is_object()) return;
  for (const json::Value& ability : *abilities) {
    auto name = filled_text(json::member(ability, "name"));
    std::optional<int64_t> level = whole_of(json::member(ability, "level"));
    if (!name || !level) continue;
    auto known = r.ability_levels.find(std::string(*name));
    // An ability not seen before starts from 0, so level 0 makes no entry. Going from 1 to 3
    // between two packets makes one entry, with level 3, and an equal or lower level makes none.
    if (*level <= (known == r.ability_levels.end() ? 0 : known->second)) continue;
    r.ability_levels[std::string(*name)] = *level;
    Json entry = Json::object();
    entry["name"] = std::string(*name);
    entry["level"] = *level;
    entry["t"] = t;
    r.abilities.push_back(std::move(entry));
  }
}

void note_talents(MatchRecorder& r, const json::Value* hero, double t) {
  if (!hero || !hero->is_object()) return;
  for (int n = 1; n <= 8; ++n) {
    const json::Value* flag = json::member(*hero, "talent_" + std::to_string(n));
    // A talent once taken stays taken, even if a later packet says false. final_numbers reads the
    // same flags, where talent n sits at index n - 1.
    if (!flag || !flag->is_boolean() || !flag->get<bool>() || r.talent_taken[n - 1]) continue;
    r.talent_taken[n - 1] = true;
    Json entry = Json::object();
    entry["n"] = n;
    entry["t"] = t;
    r.talents.push_back(std::move(entry));
  }
}

// A missing field becomes an empty part while its separator stays in the key, so an event with
// only playerid1 does not collide with one that has the same number as playerid2.
std::string key_part(const json::Value& event, std::string_view key) {
  const json::Value* value = json::member(event, key);
  return value ? json::compact(*value) : std::string();
}

void note_chat_events(MatchRecorder& r, const json::Value& packet) {
  for (const json::Value& event : packet_events(packet)) {
    auto type = filled_text(json::member(event, "type"));
    if (!type || !one_of(*type, kChatTypes)) continue;
    std::string key = std::string(*type) + "|" + key_part(event, "time") + "|" + key_part(event, "playerid1") + "|" +
                      key_part(event, "playerid2") + "|" + key_part(event, "value");
    if (!r.event_keys.insert(std::move(key)).second) continue;
    Json entry = Json::object();
    // Every type in kChatTypes begins with the prefix, so the cut leaves just the event's name:
    // CHAT_MESSAGE_BUYBACK is stored as BUYBACK, the text count_buybacks looks for.
    entry["type"] = type->substr(kChatPrefix.size());
    for (std::string_view name : {"time", "value", "playerid1", "playerid2", "playerid3"})
      if (const json::Value* value = json::member(event, name)) entry[std::string(name)] = json::to_json(*value);
    r.events.push_back(std::move(entry));
  }
}

void note_game_events(MatchRecorder& r, const json::Value& packet) {
  const json::Value* events = json::member(packet, "events");
  if (!events || !events->is_array()) return;
  for (const json::Value& event : *events) {
    auto type = filled_text(json::member(event, "event_type"));
    if (!type || !one_of(*type, kGameEventTypes)) continue;
    // The key holds the whole event, so two of the same type that differ in one field are both
    // kept.
    if (!r.event_keys.insert(std::string(*type) + "|" + json::compact(event)).second) continue;
    Json entry = Json::object();
    entry["type"] = std::string(*type);
    for (auto it = event.begin(); it != event.end(); ++it)
      if (it.key() != "event_type") entry[std::string(it.key())] = json::to_json(it.value());
    r.events.push_back(std::move(entry));
  }
}

}  // namespace

std::optional<double> map_clock_time(const json::Value& packet) {
  const json::Value* map = json::member(packet, "map");
  return map ? json_number(json::member(*map, "clock_time")) : std::nullopt;
}

bool is_player_object(const json::Value& value) {
  return value.is_object() && (value.contains("name") || value.contains("steamid"));
}

void record_packet(MatchRecorder& r, const SharedJson& shared, uint64_t now_ms) {
  const json::Value& packet = shared;
  // This comes before the packet is taken in, while last_packet still holds the one before it, so
  // the old record is closed on its own numbers. No winner is known on this path and win becomes
  // null. The same packet may then open the next record below.
  if (match_phase(r.tracker, packet)) finish_match_record(r, std::nullopt);

  const json::Value* map = json::member(packet, "map");
  if (!map) return;
  auto state = json_text(json::member(*map, "game_state"));
  bool playing = state && (*state == kPreGame || *state == kInProgress);
  bool post_game = state && *state == kPostGame;

  if (!r.active) {
    // A post-game packet does not open a record, so repeats of it after the record was closed are
    // ignored.
    if (!playing) return;
    start_record(r, *map);
  } else if (playing) {
    r.seen_live = true;
  }

  note_player(r, json::member(packet, "player"));
  const json::Value* hero = json::member(packet, "hero");
  note_hero(r, hero);
  // It is stored before the closing at the end, because finish_match_record takes the duration and
  // the final numbers from it.
  r.last_packet = shared;

  std::optional<double> clock = map_clock_time(packet);
  double t = clock.value_or(0);
  if (playing) {
    note_start(r, clock, now_ms);
    note_dead_time(r, hero, t);
    note_items(r, packet, t);
    note_abilities(r, packet, t);
    note_talents(r, hero, t);
    if (*state == kInProgress && t >= r.next_series_at) {
      r.series.push_back(series_sample(json::member(packet, "player"), hero, t));
      // The next sample is due at the next full 30-second mark, not 30 seconds after this one: a
      // sample at 47 sets 60. Marks missed in a gap are not filled in; a packet at 95 gives one
      // row and sets 120.
      r.next_series_at = std::floor(t / kSeriesEvery) * kSeriesEvery + kSeriesEvery;
    }
  }
  // Events are taken in whatever state the game is while a record is open, and before the closing
  // below, so those in the post-game packet still reach the record.
  note_chat_events(r, packet);
  note_game_events(r, packet);

  if (post_game) {
    // When no winning team is named the result stays unknown rather than counting as a loss.
    auto win_team = filled_text(json::member(*map, "win_team"));
    finish_match_record(r, win_team ? std::optional<bool>(*win_team == r.team) : std::nullopt);
  }
}

}  // namespace skryer
