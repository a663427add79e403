/*
 * Works out the player's slot from the stored packet and builds the hero maps of both sides around
 * it. Packets come in two shapes: a plain one that describes the player alone, and one keyed by
 * team that holds many players, where the player is found by the Steam id kept from an earlier
 * plain packet. The hero maps are layered from several sources, and the order of the layers
 * decides which one wins a slot. Nothing is cached, so each call reflects the latest packet and
 * the state at that moment.
 */
#include "gsi/slots.h"

#include <algorithm>

#include "gsi/gsi.h"
#include "gsi/readers.h"
#include "util/text.h"

namespace skryer {
namespace {

bool in_range(int64_t x, int64_t base) { return x >= base && x <= base + 4; }

// base + x, or nothing when it would leave the 64-bit range.
std::optional<int64_t> add(int64_t base, int64_t x) {
  int64_t sum = 0;
  if (__builtin_add_overflow(base, x, &sum)) return std::nullopt;
  return sum;
}

// The slot is returned as the packet gives it, without a range test. An entry with the right id
// but no whole player_slot is passed over and the search goes on.
std::optional<int64_t> own_slot_team_keyed(const GsiState& state, const json::Value& player) {
  if (!state.steamid) return std::nullopt;
  for (const json::Value& team : player) {
    if (!team.is_object()) continue;
    for (const json::Value& entry : team) {
      const json::Value* id = json::member(entry, "steamid");
      if (!id || !json::equal(*id, *state.steamid)) continue;
      WholeNumber slot = value_as_whole(json::member(entry, "player_slot"));
      if (slot.whole) return slot.value;
    }
  }
  return std::nullopt;
}

std::optional<int64_t> own_slot_plain(GsiState& state, const json::Value& player) {
  const json::Value* id = json::member(player, "steamid");
  // Done before any return, so the id is kept even when the slot comes from a death or cannot be
  // found. An absent, null or empty id leaves the earlier one in place.
  if (id && !id->is_null() && !(id->is_string() && id->text().empty())) state.steamid = json::to_json(*id);
  if (state.slot_from_death) return state.slot_from_death;
  auto base = team_base_slot(player);
  if (!base) return std::nullopt;
  int64_t b = *base;

  // The first candidate inside the own five slots wins, so the order matters. For Dire, with base
  // 5, a team_slot of 2 gives 7. Without it, a player_slot of 130 gives 5 + 2 = 7, one of 7 is
  // taken as it is, and one of 2 falls outside 5 to 9 and becomes 7 through the last candidate.
  std::vector<std::optional<int64_t>> candidates;
  WholeNumber team_slot = value_as_whole(json::member(player, "team_slot"));
  if (team_slot.whole && team_slot.value >= 0 && team_slot.value <= 4) candidates.push_back(b + team_slot.value);
  WholeNumber ps = value_as_whole(json::member(player, "player_slot"));
  if (ps.whole) {
    // The game's own numbering puts Dire at 128 and above.
    if (ps.value > 127) candidates.push_back(add(b, ps.value - 128));
    candidates.push_back(ps.value);
    candidates.push_back(add(b, ps.value));
  }
  for (const auto& c : candidates)
    if (c && in_range(*c, b)) return c;
  return std::nullopt;
}

std::string_view image_of(const json::Value& entry) { return json_text(json::member(entry, "image")).value_or(""); }

bool has_value(const HeroMap& map, const std::string& name) {
  return std::any_of(map.begin(), map.end(), [&](const auto& e) { return e.second == name; });
}

// The packet's own hero name, when "hero" is the player's own (plain shape).
std::optional<std::string_view> plain_hero_name(const json::Value& packet) {
  const json::Value* hero = json::member(packet, "hero");
  if (!hero || !hero->is_object() || is_team_keyed(hero)) return std::nullopt;
  auto name = json_text(json::member(*hero, "name"));
  // An empty name counts as absent, or allies_of would write it over the own slot.
  if (name && name->empty()) return std::nullopt;
  return name;
}

}  // namespace

// Takes the state as mutable because the plain path stores the Steam id.
std::optional<int64_t> own_slot(GsiState& state) {
  const json::Value* player = json::member(state.last_packet, "player");
  if (!player || !player->is_object()) return std::nullopt;
  if (is_team_keyed(player)) return own_slot_team_keyed(state, *player);
  return own_slot_plain(state, *player);
}

// Folds the minimap's entries into one record per hero name, as a hero can have several entries.
// Only entries of the own side with a hero circle image count.
std::optional<std::vector<MinimapHero>> minimap_heroes(const GsiState& state) {
  const json::Value* minimap = json::member(state.last_packet, "minimap");
  if (!minimap || !minimap->is_object()) return std::nullopt;
  const json::Value* player = json::member(state.last_packet, "player");
  std::string_view team = player ? json_text(json::member(*player, "team_name")).value_or("") : std::string_view();
  double own_team = 0;
  if (iequals_ascii(team, "radiant")) {
    // Minimap entries give their side as a number, so the team name is mapped to it. Without a
    // known side the own heroes cannot be picked out.
    own_team = 2;
  } else if (iequals_ascii(team, "dire")) {
    own_team = 3;
  } else {
    return std::nullopt;
  }

  std::vector<MinimapHero> heroes;
  for (const json::Value& entry : *minimap) {
    auto unit = json_text(json::member(entry, "unitname"));
    if (!is_hero_unit(unit)) continue;
    auto entry_team = value_as_number(json::member(entry, "team"));
    if (!entry_team || *entry_team != own_team) continue;
    std::string_view image = image_of(entry);
    if (image.find("herocircle") == std::string_view::npos) continue;
    auto range = value_as_number(json::member(entry, "visionrange"));
    // A missing range does not count as 0, so a hero is not taken for dead just because the field
    // is absent.
    bool vision0 = range && *range == 0;
    bool self = image.find("_self") != std::string_view::npos;

    auto known = std::find_if(heroes.begin(), heroes.end(), [&](const MinimapHero& h) { return h.name == *unit; });
    if (known == heroes.end()) {
      heroes.push_back(MinimapHero{std::string(*unit), self, vision0, false});
      continue;
    }
    // Compare before merging, as the next line overwrites the value compared. Ranges 0 and then
    // 800 set vision_mixed and clear no_vision, while 0 and 0 keep no_vision. A mixed mark stays
    // once set.
    if (known->no_vision != vision0) known->vision_mixed = true;
    known->no_vision = known->no_vision && vision0;
    known->is_self = known->is_self || self;
  }
  // A result that is present therefore holds at least one hero.
  if (heroes.empty()) return std::nullopt;
  return heroes;
}

// False means only that this packet does not show the hero on the own side, which is also the
// answer when there is no usable minimap.
bool is_own_hero(const GsiState& state, const std::string& name) {
  if (auto own = plain_hero_name(state.last_packet); own && *own == name) return true;
  auto heroes = minimap_heroes(state);
  if (!heroes) return false;
  return std::any_of(heroes->begin(), heroes->end(), [&](const MinimapHero& h) { return h.name == name; });
}

// Earlier layers keep their slots, and later ones fill only what is still open, except for the own
// hero's name, which replaces whatever stands in the own slot. The map is empty while the own slot
// is unknown.
HeroMap allies_of(GsiState& state) {
  HeroMap r;
  auto own = own_slot(state);
  if (!own) return r;
  int64_t o = *own;
  int64_t b = half_base(o);
  const json::Value& packet = state.last_packet;

  // The game's per-player data, when it carries all players.
  const json::Value* players = json::member(packet, "player");
  const json::Value* heroes = json::member(packet, "hero");
  if (is_team_keyed(players) && is_team_keyed(heroes)) {
    for (auto team = players->begin(); team != players->end(); ++team) {
      if (!team->is_object()) continue;
      // A player and the matching hero are joined by using the same team key and player key in
      // both trees.
      const json::Value* hero_team = json::member(*heroes, team.key());
      for (auto entry = team->begin(); entry != team->end(); ++entry) {
        const json::Value* hero = hero_team ? json::member(*hero_team, entry.key()) : nullptr;
        auto name = hero && hero->is_object() ? json_text(json::member(*hero, "name")) : std::nullopt;
        if (!name || name->empty()) continue;
        WholeNumber p = value_as_whole(json::member(*entry, "player_slot"));
        if (p.whole && same_half(p.value, o)) r[p.value] = *name;
      }
    }
  }
  for (const auto& [s, h] : state.manual_allies)
    if (in_range(s, b) && s != o && !r.count(s)) r[s] = h;
  // Screen and inferred names also have to be new to the map, so that they do not put a hero
  // already placed into a second slot.
  for (const auto& [s, h] : state.screen_heroes)
    if (in_range(s, b) && s != o && !r.count(s) && !has_value(r, h)) r[s] = h;
  for (const auto& [s, h] : state.inferred_heroes)
    if (!r.count(s) && !has_value(r, h)) r[s] = h;
  // This must come before the last step, which needs the own slot and hero already placed to find
  // what is left.
  if (auto name = plain_hero_name(packet)) r[o] = *name;

  // The last one left: five heroes on the minimap and one slot open.
  if (auto minimap = minimap_heroes(state); minimap && minimap->size() == 5) {
    // If slots 0, 1, 2 and 4 are filled and four of the five minimap heroes are placed, the fifth
    // goes to slot 3. With two slots or two heroes left the match would be a guess, so nothing is
    // added.
    std::vector<int64_t> missing;
    for (int64_t s = b; s <= b + 4; ++s)
      if (!r.count(s)) missing.push_back(s);
    std::vector<const std::string*> unplaced;
    for (const auto& h : *minimap)
      if (!has_value(r, h.name)) unplaced.push_back(&h.name);
    if (missing.size() == 1 && unplaced.size() == 1) r[missing[0]] = *unplaced[0];
  }
  return r;
}

HeroMap foes_of(const GsiState& state) {
  const json::Value* player = json::member(state.last_packet, "player");
  auto base = player ? team_base_slot(*player) : std::nullopt;
  // Screen slots cannot be split into sides without the own side, so only the manual picks remain.
  if (!base) return state.manual_foes;
  HeroMap f;
  for (const auto& [s, h] : state.screen_heroes)
    if (!in_range(s, *base)) f[s] = h;
  for (const auto& entry : state.manual_foes) {
    const std::string& hero = entry.second;
    // A manual pick moves a hero: if the screen put it in slot 6 and the pick says 8, slot 6 is
    // emptied before 8 is set.
    std::erase_if(f, [&](const auto& e) { return e.second == hero; });
    f[entry.first] = hero;
  }
  return f;
}

bool in_game_now(const GsiState& state, uint64_t now) {
  if (state.last_packet_at == 0) return false;
  // Unsigned subtraction would wrap if the packet's time were ahead of now, so that case counts as
  // age 0. A packet exactly 15000 ms old still passes.
  uint64_t age = now > state.last_packet_at ? now - state.last_packet_at : 0;
  if (age > 15000) return false;
  const json::Value* map = json::member(state.last_packet, "map");
  auto s = map ? json_text(json::member(*map, "game_state")) : std::nullopt;
  return s && (*s == "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS" || *s == "DOTA_GAMERULES_STATE_PRE_GAME");
}

}  // namespace skryer
