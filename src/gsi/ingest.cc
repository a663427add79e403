/*
 * Takes one game packet into the match model. The packet is stored first, because the own slot,
 * the minimap and the death search all read it back from the state. Three groups of fields follow
 * in turn: own death, chat events and heroes, each with a tracker that decides, before the group
 * is used, whether to empty it. Own death goes first because a slot learned there changes the own
 * slot that event counting and hero inference start from. The recorder gets the packet after the
 * model is up to date.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "gsi/gsi.h"
#include "gsi/infer.h"
#include "gsi/readers.h"
#include "gsi/slots.h"
#include "record/match_recorder.h"

namespace skryer {
namespace {

constexpr size_t kEventKeysLimit = 3000;
constexpr double kOwnKillsWindow = 30.0;
constexpr double kOwnDeathSettle = 2.0;  // wait this long for the kill event
constexpr double kOwnDeathMatch = 1.0;   // a kill this close to the death names the slot

// The keys go together with the kills: a key left behind would block the same slot and time in the
// next match.
void clear_death_group(GsiState& s) {
  s.slot_from_death.reset();
  s.own_dead = false;
  s.pending_own_death.reset();
  s.own_team_kills.clear();
  s.own_kill_keys.clear();
}

// The key set and its order queue must be emptied together, since dropping old keys takes the
// front of the queue for as long as the set is too large.
void clear_event_group(GsiState& s) {
  s.by_slot.clear();
  s.glyphs.clear();
  s.deaths.clear();
  s.event_keys.clear();
  s.event_key_order.clear();
}

// Manual picks and screen readings go too, so this has to run before inference and enemy sightings
// write to the group for the new packet.
void clear_hero_group(GsiState& s) {
  s.enemies_seen.clear();
  s.manual_foes.clear();
  s.screen_heroes.clear();
  s.hero_candidates.clear();
  s.inferred_heroes.clear();
  s.dead_since.clear();
  s.ally_deaths.clear();
  s.ally_death_keys.clear();
  s.manual_allies.clear();
  s.unresolved_slots.clear();
}

using Events = std::vector<json::Document>;

bool is_type(const json::Value& event, std::string_view type) {
  auto t = json_text(json::member(event, "type"));
  return t && *t == type;
}

// A hero kill of a slot from base to base+4, with its time.
std::optional<SlotTime> team_kill(const json::Value& event, int64_t base) {
  if (!is_type(event, "CHAT_MESSAGE_HERO_KILL")) return std::nullopt;
  auto t = json_number(json::member(event, "time"));
  if (!t) return std::nullopt;
  WholeNumber p = value_as_whole(json::member(event, "playerid1"));
  // A missing id comes back as value 0 with whole unset, so testing whole first keeps it from
  // passing as slot 0.
  if (!p.whole || p.value < base || p.value > base + 4) return std::nullopt;
  return SlotTime{p.value, *t};
}

// Finds the own slot by matching the time the own hero dies with a hero kill of the own side.
// Kills are gathered on every call, dead or not, because the kill event may arrive before or after
// the packet that shows the death.
void learn_from_own_death(GsiState& state, const Events& events, double clock) {
  const json::Value& packet = state.last_packet;
  const json::Value* player = json::member(packet, "player");
  if (!player || is_team_keyed(player)) return;
  auto base = team_base_slot(*player);
  if (!base) return;

  std::optional<bool> dead;
  const json::Value* hero = json::member(packet, "hero");
  if (hero && hero->is_object() && !is_team_keyed(hero)) {
    const json::Value* alive = json::member(*hero, "alive");
    if (alive && alive->is_boolean()) dead = !alive->get<bool>();
  }

  for (const json::Value& event : events) {
    auto kill = team_kill(event, *base);
    if (!kill) continue;
    std::string key = fmt::format("{}:{}", kill->slot, value_as_text(json::member(event, "time")));
    // The keys outlive the kills dropped at the end of this method, so an event repeated much
    // later is not taken in again.
    if (state.own_kill_keys.insert(std::move(key)).second) state.own_team_kills.push_back(*kill);
  }

  if (dead) {
    // Only the change from alive to dead starts a wait. A packet without the alive flag leaves the
    // pending death and the last known state as they were.
    if (*dead && !state.own_dead) state.pending_own_death = clock;
    state.own_dead = *dead;
  }

  // A death noticed at clock 100 is settled by the first packet at 102 or later, from kills timed
  // 99 to 101.
  if (state.pending_own_death && clock >= *state.pending_own_death + kOwnDeathSettle) {
    double d = *state.pending_own_death;
    state.pending_own_death.reset();
    std::set<int64_t> slots;
    for (const auto& k : state.own_team_kills)
      if (std::abs(k.t - d) <= kOwnDeathMatch) slots.insert(k.slot);
    // Two different slots that fit the time prove nothing, so the death is then used up without a
    // result.
    if (slots.size() == 1) {
      int64_t s = *slots.begin();
      // A learned slot takes precedence over the fields of a plain packet, so it is stored only
      // when it disagrees with the slot already found.
      if (own_slot(state) != s) state.slot_from_death = s;
    }
  }

  // At clock 140 a kill from 100 goes and one from 115 stays.
  std::erase_if(state.own_team_kills, [&](const SlotTime& k) { return !(clock - k.t <= kOwnKillsWindow); });
}

// The tag leads the event key and keeps the kinds apart: slot 3 with value 42 at time 100 gives
// 3:42:100 for a purchase and d3:42:100 for a kill.
struct ChatKind {
  std::string_view type;
  std::string_view tag;
};
constexpr ChatKind kPurchase{"CHAT_MESSAGE_ITEM_PURCHASE", ""};
constexpr ChatKind kKill{"CHAT_MESSAGE_HERO_KILL", "d"};
constexpr ChatKind kGlyph{"CHAT_MESSAGE_GLYPH_USED", "g"};

Json copy_or_null(const json::Value* value) { return value ? json::to_json(*value) : Json(nullptr); }

// Tallies purchases, deaths and glyphs of the four other slots on the side of slot o. Events of
// the own slot and of the other side leave no key behind.
void count_ally_events(GsiState& state, const Events& events, int64_t o) {
  for (const json::Value& event : events) {
    const ChatKind* kind = nullptr;
    for (const ChatKind* k : {&kPurchase, &kKill, &kGlyph})
      if (is_type(event, k->type)) kind = k;
    if (!kind) continue;
    WholeNumber p = value_as_whole(json::member(event, "playerid1"));
    if (!p.whole || p.value < 0 || p.value > 9 || p.value == o || !same_half(p.value, o)) continue;
    const json::Value* value = json::member(event, "value");
    const json::Value* time = json::member(event, "time");
    // The game repeats an event over many packets: count it once.
    std::string key = fmt::format("{}{}:{}:{}", kind->tag, p.value, value_as_text(value), value_as_text(time));
    if (!state.event_keys.insert(key).second) continue;
    // The set took a copy above, so the string can move into the queue here; both then hold the
    // same keys.
    state.event_key_order.push_back(std::move(key));
    if (kind == &kPurchase) {
      Json purchase = Json::object();
      purchase["item"] = copy_or_null(value);
      purchase["t"] = copy_or_null(time);
      state.by_slot[p.value].push_back(std::move(purchase));
    } else if (kind == &kKill) {
      state.deaths[p.value] += 1;
    } else {
      state.glyphs[p.value].push_back(copy_or_null(time));
    }
  }
  // Past the bound the oldest keys go. Emptying the whole set would count
  // again every event the game still repeats in its next packets.
  while (state.event_keys.size() > kEventKeysLimit) {
    state.event_keys.erase(state.event_key_order.front());
    state.event_key_order.pop_front();
  }
}

// The own slot counts as well, and screen readings do not fill a gap. Once this is false,
// inference no longer runs for the match unless an entry is removed.
bool own_half_has_gap(const GsiState& state, int64_t o) {
  int64_t b = half_base(o);
  for (int64_t s = b; s <= b + 4; ++s)
    if (!state.inferred_heroes.count(s) && !state.manual_allies.count(s)) return true;
  return false;
}

void note_enemies(GsiState& state) {
  const json::Value* minimap = json::member(state.last_packet, "minimap");
  if (!minimap || !minimap->is_object()) return;
  for (const json::Value& entry : *minimap) {
    auto unit = json_text(json::member(entry, "unitname"));
    if (!is_hero_unit(unit)) continue;
    auto image = json_text(json::member(entry, "image"));
    if (image && image->find("enemyicon") != std::string_view::npos) state.enemies_seen.emplace(*unit);
  }
}

}  // namespace

SharedJson ingest_packet(GsiState& state, json::Document packet, uint64_t now) {
  // Removed before anything is stored, so neither the model nor the recorder holds these parts.
  for (std::string_view key : {"previously", "added", "auth"}) packet.remove_key(key);
  // A packet of the next match closes the running record below, after the
  // model has turned to the new match: the sides are the old match's now.
  std::optional<Json> closing_sides;
  if (state.recorder.active) {
    // The check runs on a copy, which leaves the recorder's own tracker as it was for
    // record_packet below.
    MatchTracker peek = state.recorder.tracker;
    if (match_phase(peek, packet.root())) closing_sides = record_sides(state);
  }
  // Whatever lies past this count after record_packet was finished by this very packet.
  const size_t finished_before = state.recorder.finished.size();
  SharedJson replaced = std::move(state.last_packet);
  state.last_packet = SharedJson(std::move(packet));
  state.last_packet_at = now;
  state.packets += 1;
  const json::Value& stored = state.last_packet;

  const json::Value* map = json::member(stored, "map");
  // The fallback of 0 is not used as a time: both users of the clock run only when has_clock is
  // set.
  std::optional<double> read_clock = map ? json_number(json::member(*map, "clock_time")) : std::nullopt;
  bool has_clock = read_clock.has_value();
  double clock = read_clock.value_or(0);
  Events events = packet_events(stored);

  if (match_phase(state.death_tracker, stored)) clear_death_group(state);
  if (has_clock) learn_from_own_death(state, events, clock);

  if (match_phase(state.event_tracker, stored)) clear_event_group(state);
  // While the own slot is unknown no key is stored either, so an event that the game repeats can
  // still be counted later.
  if (auto o = own_slot(state)) count_ally_events(state, events, *o);

  if (match_phase(state.hero_tracker, stored)) clear_hero_group(state);
  if (auto o = own_slot(state); o && has_clock && own_half_has_gap(state, *o)) {
    if (auto minimap = minimap_heroes(state)) infer_heroes(state, *o, clock, *minimap);
  }

  note_enemies(state);
  record_packet(state.recorder, state.last_packet, now);
  if (closing_sides) {
    // The sides saved at the top replace those in each record just finished, as the model has
    // already moved on.
    for (size_t i = finished_before; i < state.recorder.finished.size(); ++i) {
      Json& body = state.recorder.finished[i].body;
      if (!body.is_object()) continue;
      body["allies"] = (*closing_sides)["allies"];
      body["foes"] = (*closing_sides)["foes"];
    }
  }
  return replaced;
}

SharedJson ingest_packet(GsiState& state, const Json& packet, uint64_t now) {
  return ingest_packet(state, json::Document::from_json(packet), now);
}

}  // namespace skryer
