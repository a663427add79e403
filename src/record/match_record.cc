/*
 * Turns what a recorder gathered during a match into one JSON record and appends it to the
 * recorder's finished list. finish_match_record closes the recorder, drops a match that is too
 * short or lacks its basic facts, and fills the record from the gathered fields and from the last
 * packet, which supplies the duration and most of the final numbers. The gathered lists are moved
 * out rather than copied, so they are spent afterwards. series_sample stands apart: it makes one
 * row of the time series from a single packet while the match still runs.
 */
#include "record/match_record.h"

#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "record/match_recorder.h"

namespace skryer {
namespace {

constexpr int kRecordVersion = 2;
constexpr double kShortestKept = 120.0;  // seconds of game clock

// The game's value under `key`, or null.
Json copy_of(const Json& from, std::string_view key) {
  const Json* value = json::member(from, key);
  return value ? *value : Json(nullptr);
}
Json copy_of(const json::Value& from, std::string_view key) {
  const json::Value* value = json::member(from, key);
  return value ? json::to_json(*value) : Json(nullptr);
}

// A JSON integer within the signed 64-bit range.
std::optional<int64_t> json_int64(const Json* value) {
  if (!value) return std::nullopt;
  // Unsigned numbers are tested first because is_number_integer is true for them as well; one
  // above INT64_MAX would otherwise come out negative instead of being refused.
  if (value->is_number_unsigned()) {
    uint64_t u = value->get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (value->is_number_integer()) return value->get<int64_t>();
  return std::nullopt;
}

// With a known slot, the buybacks whose playerid1 equals it are counted; without one, those with
// no usable playerid1. For slot 7, buybacks by players 7, 2 and 7 give 2. The type is compared in
// the form note_chat_events stores, with its prefix already cut.
uint64_t count_buybacks(const std::vector<Json>& events, std::optional<int64_t> slot) {
  uint64_t n = 0;
  for (const Json& event : events) {
    const Json* type = json::member(event, "type");
    if (!type || !type->is_string() || type->get_ref<const std::string&>() != "BUYBACK") continue;
    std::optional<int64_t> who = json_int64(json::member(event, "playerid1"));
    if (slot ? who == slot : !who) ++n;
  }
  return n;
}

Json final_numbers(const MatchRecorder& r, const Json& player, const Json& hero) {
  Json out = Json::object();
  out["level"] = copy_of(hero, "level");
  for (std::string_view key :
       {"kills", "deaths", "assists", "last_hits", "denies", "gpm", "xpm", "gold_from_hero_kills",
        "gold_from_creep_kills", "gold_from_income", "gold_from_shared", "commands_issued", "kill_list", "kill_streak"})
    out[std::string(key)] = copy_of(player, key);

  Json talents = Json::array();
  for (int n = 1; n <= 8; ++n)
    if (r.talent_taken[n - 1]) talents.push_back(n);
  out["talents"] = std::move(talents);

  const json::Value* items = json::member(r.last_packet, "items");
  Json names = Json::array();
  // A slot without a name adds nothing, so a place in this list need not be the slot's number. The
  // name "empty" is kept here, unlike in note_items.
  for (int i = 0; i <= 8; ++i) {
    const json::Value* slot = items ? json::member(*items, "slot" + std::to_string(i)) : nullptr;
    if (const json::Value* name = slot ? json::member(*slot, "name") : nullptr) names.push_back(json::to_json(*name));
  }
  out["items"] = std::move(names);
  const json::Value* neutral = items ? json::member(*items, "neutral0") : nullptr;
  out["neutral"] = neutral ? copy_of(*neutral, "name") : Json(nullptr);
  out["scepter"] = copy_of(hero, "aghanims_scepter");
  out["shard"] = copy_of(hero, "aghanims_shard");
  out["buybacks"] = count_buybacks(r.events, r.slot);
  out["time_dead"] = std::round(r.time_dead);
  return out;
}

}  // namespace

Json series_sample(const json::Value* player, const json::Value* hero, double t) {
  // One shared blank value stands in for an absent player or hero, so a row has the same keys
  // whatever the packet held.
  static const json::Value kNone;
  const json::Value& p = player ? *player : kNone;
  const json::Value& h = hero ? *hero : kNone;
  Json out = Json::object();
  out["t"] = t;
  out["gold"] = copy_of(p, "gold");
  out["gpm"] = copy_of(p, "gpm");
  out["xpm"] = copy_of(p, "xpm");
  out["lh"] = copy_of(p, "last_hits");
  out["dn"] = copy_of(p, "denies");
  out["k"] = copy_of(p, "kills");
  out["d"] = copy_of(p, "deaths");
  out["a"] = copy_of(p, "assists");
  out["cmds"] = copy_of(p, "commands_issued");
  out["lvl"] = copy_of(h, "level");
  out["xp"] = copy_of(h, "xp");
  return out;
}

void finish_match_record(MatchRecorder& r, std::optional<bool> win) {
  if (!r.active) return;
  // Idle first: whatever follows, this record is closed once.
  r.active = false;
  double duration = map_clock_time(r.last_packet).value_or(0);
  // A last packet without a clock counts as 0 seconds and is dropped here; a match of exactly 120
  // seconds is kept. A started_at of 0 means that no packet gave a start time.
  if (!r.seen_live || duration < kShortestKept || r.hero.empty() || r.started_at == 0) return;

  Json player = copy_of(r.last_packet, "player");
  Json hero = copy_of(r.last_packet, "hero");
  Json record = Json::object();
  record.get_ref<Json::object_t&>().reserve(19);
  record["v"] = kRecordVersion;
  record["matchid"] = r.matchid;
  record["steamid"] = r.steamid;
  record["name"] = r.name;
  record["team"] = r.team;
  record["slot"] = r.slot ? Json(*r.slot) : Json(nullptr);
  record["hero"] = r.hero;
  record["facet"] = r.facet;
  record["started_at"] = r.started_at;
  record["duration"] = duration;
  record["win"] = win ? Json(*win) : Json(nullptr);
  // This has to come before the moves below: final_numbers counts the buybacks in r.events, which
  // no longer holds them once it is moved from.
  record["final"] = final_numbers(r, player, hero);
  record["series"] = std::move(r.series);
  record["items"] = std::move(r.items);
  record["abilities"] = std::move(r.abilities);
  record["talents"] = std::move(r.talents);
  record["events"] = std::move(r.events);
  r.finished.push_back(MatchRecord{std::move(record)});
}

}  // namespace skryer
