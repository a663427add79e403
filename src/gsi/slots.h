#pragma once
// Which slot is the player's, and which hero plays in each slot.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gsi/model.h"

namespace skryer {

using HeroMap = std::map<int64_t, std::string>;

// One allied hero as the minimap shows it.
struct MinimapHero {
  std::string name;
  bool is_self = false;       // some entry's image has "_self"
  bool no_vision = false;     // every entry has vision range 0: dead
  bool vision_mixed = false;  // the entries disagree about that
};

// The player's own slot; also keeps the player's Steam id from plain packets.
std::optional<int64_t> own_slot(GsiState& state);

// The allied heroes on the minimap, in minimap order; nothing for none.
std::optional<std::vector<MinimapHero>> minimap_heroes(const GsiState& state);

// Whether the hero is on the player's side as far as the packets show.
bool is_own_hero(const GsiState& state, const std::string& name);

// Heroes of the own side, from the sources in order of trust.
HeroMap allies_of(GsiState& state);

// Heroes of the other side, from the screen and the manual picks.
HeroMap foes_of(const GsiState& state);

// 0 for an own slot below 5, else 5.
inline int64_t half_base(int64_t slot) { return slot < 5 ? 0 : 5; }
inline bool same_half(int64_t a, int64_t b) { return (a < 5) == (b < 5); }

}  // namespace skryer
