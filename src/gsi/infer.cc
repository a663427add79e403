#include "gsi/infer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "gsi/readers.h"

namespace skryer {
namespace {

constexpr double kDeathMatch = 3.0;  // the minimap shows a death this close to its kill event
constexpr double kDeathWait = 5.0;   // then a death no minimap hero explains is given up

using Names = std::vector<std::string>;

bool holds_elsewhere(const HeroMap& map, const std::string& name, int64_t slot) {
  return std::any_of(map.begin(), map.end(), [&](const auto& e) { return e.first != slot && e.second == name; });
}

bool holds(const HeroMap& map, const std::string& name) {
  return std::any_of(map.begin(), map.end(), [&](const auto& e) { return e.second == name; });
}

bool contains(const Names& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

void note_dead_heroes(GsiState& state, double clock, const std::vector<MinimapHero>& minimap) {
  for (const MinimapHero& h : minimap) {
    if (h.vision_mixed) continue;
    if (h.no_vision) {
      state.dead_since.emplace(h.name, clock);  // the first moment counts
    } else {
      state.dead_since.erase(h.name);
    }
  }
}

void queue_ally_deaths(GsiState& state, int64_t own) {
  int64_t b = half_base(own);
  for (const json::Value& event : packet_events(state.last_packet)) {
    auto type = json_text(json::member(event, "type"));
    if (!type || *type != "CHAT_MESSAGE_HERO_KILL") continue;
    const json::Value* time = json::member(event, "time");
    auto t = json_number(time);
    if (!t) continue;
    WholeNumber p = value_as_whole(json::member(event, "playerid1"));
    if (!p.whole || p.value < b || p.value > b + 4 || p.value == own) continue;
    // The game repeats an event over many packets: queue it once.
    if (state.ally_death_keys.insert(fmt::format("{}:{}", p.value, value_as_text(time))).second)
      state.ally_deaths.push_back(SlotTime{p.value, *t});
  }
}

Names fresh_candidates(const GsiState& state, const SlotTime& death, const std::vector<MinimapHero>& minimap) {
  Names out;
  for (const MinimapHero& h : minimap) {
    if (h.is_self || h.vision_mixed || !h.no_vision) continue;
    auto since = state.dead_since.find(h.name);
    if (since == state.dead_since.end() || !(std::abs(since->second - death.t) <= kDeathMatch)) continue;
    if (holds_elsewhere(state.inferred_heroes, h.name, death.slot) ||
        holds_elsewhere(state.manual_allies, h.name, death.slot))
      continue;
    out.push_back(h.name);
  }
  return out;
}

void match_deaths(GsiState& state, double clock, const std::vector<MinimapHero>& minimap) {
  std::vector<SlotTime> deaths = std::move(state.ally_deaths);
  state.ally_deaths.clear();
  for (const SlotTime& death : deaths) {
    Names fresh = fresh_candidates(state, death, minimap);
    Names candidates;
    if (auto known = state.hero_candidates.find(death.slot); known != state.hero_candidates.end()) {
      for (const std::string& name : known->second)
        if (contains(fresh, name)) candidates.push_back(name);
    } else {
      candidates = std::move(fresh);
    }
    if (candidates.empty()) {
      // The minimap may show the death a moment later; the next packet tries again.
      if (clock - death.t <= kDeathWait) {
        state.ally_deaths.push_back(death);
      } else {
        state.unresolved_slots.insert(death.slot);
      }
      continue;
    }
    state.unresolved_slots.erase(death.slot);
    state.hero_candidates[death.slot] = std::move(candidates);
  }
}

// One pass over the candidate lists: strikes the names settled elsewhere and
// settles the lists that are down to one name. True when anything changed.
bool resolve_pass(HeroMap& known, std::map<int64_t, Names>& work) {
  bool changed = false;
  std::vector<int64_t> slots;
  for (const auto& entry : work) slots.push_back(entry.first);
  for (int64_t s : slots) {
    Names& names = work[s];
    Names reduced;
    for (const std::string& name : names)
      if (!holds_elsewhere(known, name, s)) reduced.push_back(name);
    if (reduced.empty()) {
      work.erase(s);
      changed = true;
      continue;
    }
    if (reduced.size() < names.size()) {
      names = reduced;
      changed = true;
    }
    if (reduced.size() != 1) continue;
    auto settled = known.find(s);
    if (settled == known.end()) {
      known[s] = reduced[0];
      changed = true;
    } else if (settled->second != reduced[0]) {
      work.erase(s);
      changed = true;
    }
  }
  return changed;
}

// Five allied heroes on the minimap and four slots known: the fifth is the one left.
bool place_last_one(HeroMap& known, const std::vector<MinimapHero>& minimap, int64_t b) {
  if (minimap.size() != 5) return false;
  std::vector<int64_t> missing;
  for (int64_t s = b; s <= b + 4; ++s)
    if (!known.count(s)) missing.push_back(s);
  std::vector<const std::string*> unplaced;
  for (const MinimapHero& h : minimap)
    if (!holds(known, h.name)) unplaced.push_back(&h.name);
  if (missing.size() != 1 || unplaced.size() != 1) return false;
  known[missing[0]] = *unplaced[0];
  return true;
}

bool names_distinct(const HeroMap& known) {
  std::vector<std::string> names;
  for (const auto& entry : known) names.push_back(entry.second);
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) == names.end();
}

}  // namespace

void infer_heroes(GsiState& state, int64_t own, double clock, const std::vector<MinimapHero>& minimap) {
  note_dead_heroes(state, clock, minimap);
  queue_ally_deaths(state, own);
  match_deaths(state, clock, minimap);

  HeroMap known;
  auto self = std::find_if(minimap.begin(), minimap.end(), [](const MinimapHero& h) { return h.is_self; });
  if (self != minimap.end()) known[own] = self->name;
  std::map<int64_t, Names> work = state.hero_candidates;
  // Every pass that starts another settles a slot, shortens a list or drops
  // one, so this ends.
  for (;;) {
    bool changed = resolve_pass(known, work);
    if (place_last_one(known, minimap, half_base(own))) continue;
    if (!changed) break;
  }

  if (names_distinct(known)) {
    state.inferred_heroes = std::move(known);
    state.hero_candidates = std::move(work);
  } else {
    // A contradiction: start over from later deaths.
    state.inferred_heroes.clear();
    state.hero_candidates.clear();
  }
}

}  // namespace skryer
