/*
 * Decides which hero may stand in which slot, for the user's picks and for heroes recognised on
 * the screen. Both paths need the player's own slot first, since it splits slots 0 to 9 into
 * allies and foes. An ally must be on the minimap; a foe only needs a hero-like name that is not
 * the player's own. Accepted heroes go through place, which keeps a hero in one slot per map.
 */
#include "gsi/assign.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "gsi/slots.h"

namespace skryer {
namespace {

constexpr std::string_view kHeroPrefix = "npc_dota_hero_";

bool looks_like_hero(const std::string& name) {
  return name.size() >= kHeroPrefix.size() && name.compare(0, kHeroPrefix.size(), kHeroPrefix) == 0;
}

// Both ends count: with a base of 5 the half is slots 5 to 9.
bool in_half(int64_t slot, int64_t base) { return slot >= base && slot <= base + 4; }

// An ally on the minimap that is not the player.
bool is_ally_on_minimap(const std::optional<std::vector<MinimapHero>>& minimap, const std::string& name) {
  if (!minimap) return false;
  return std::any_of(minimap->begin(), minimap->end(),
                     [&](const MinimapHero& h) { return !h.is_self && h.name == name; });
}

// Keeps each hero in one slot: the hero leaves every slot before it takes this one.
void place(std::map<int64_t, std::string>& map, int64_t slot, const std::string& hero) {
  // Erasing first makes a pick a move: a hero held in slot 1 and now placed in slot 3 leaves slot
  // 1 empty.
  std::erase_if(map, [&](const auto& e) { return e.second == hero; });
  map[slot] = hero;
}

}  // namespace

bool assign_request(GsiState& state, std::optional<int64_t> slot, const std::optional<std::string>& hero) {
  auto own = own_slot(state);
  if (!slot || !own) return false;
  int64_t s = *slot;
  int64_t base = half_base(*own);
  if (in_half(s, base)) {
    if (s == *own) return false;
    if (!hero) {
      // Clearing succeeds even when the slot held no pick.
      state.manual_allies.erase(s);
      return true;
    }
    if (!is_ally_on_minimap(minimap_heroes(state), *hero)) return false;
    place(state.manual_allies, s, *hero);
    return true;
  }
  // The own half was handled above, so a slot that passes here belongs to the foes.
  if (s < 0 || s > 9) return false;
  if (!hero) {
    state.manual_foes.erase(s);
    return true;
  }
  if (!looks_like_hero(*hero) || is_own_hero(state, *hero)) return false;
  place(state.manual_foes, s, *hero);
  return true;
}

bool assign_request(std::optional<int64_t> slot, std::optional<std::string> hero, Locked<GsiState>& gsi) {
  // The whole decision runs under one lock, so the own slot and minimap it checks cannot change
  // before the pick is stored.
  return gsi.with([&](GsiState& s) { return assign_request(s, slot, hero); });
}

std::set<std::string> duplicated_heroes(const std::map<int64_t, std::string>& heroes) {
  std::set<std::string> seen, twice;
  for (const auto& [slot, hero] : heroes)
    if (!seen.insert(hero).second) twice.insert(hero);
  return twice;
}

bool apply_screen_heroes(GsiState& state, const std::map<int64_t, std::string>& heroes) {
  auto own = own_slot(state);
  if (!own) return false;
  auto minimap = minimap_heroes(state);
  int64_t base = half_base(*own);
  std::map<int64_t, std::string> accepted;
  for (const auto& [slot, hero] : heroes) {
    // A bad entry is skipped alone; the others are still considered.
    if (slot == *own || slot < 0 || slot > 9 || !looks_like_hero(hero)) continue;
    if (in_half(slot, base)) {
      if (!is_ally_on_minimap(minimap, hero)) continue;
    } else if (is_own_hero(state, hero)) {
      continue;
    }
    accepted[slot] = hero;
  }
  // One hero named for two slots goes to neither.
  for (const std::string& hero : duplicated_heroes(accepted))
    std::erase_if(accepted, [&](const auto& e) { return e.second == hero; });
  // Slots missing from this reading keep their earlier hero, unless that hero has just been placed
  // elsewhere.
  for (const auto& [slot, hero] : accepted) place(state.screen_heroes, slot, hero);
  return !accepted.empty();
}

}  // namespace skryer
