#pragma once
// Settling which allied hero plays in which slot from deaths and the minimap.
#include <cstdint>
#include <vector>

#include "gsi/model.h"
#include "gsi/slots.h"

namespace skryer {

// One run per packet while some slot of the own half has no hero: a slot that
// dies while exactly one allied hero turns up dead on the minimap gets that
// hero; candidates narrow over later deaths, the own hero takes the own slot
// and the last slot left takes the last hero left.
void infer_heroes(GsiState& state, int64_t own, double clock, const std::vector<MinimapHero>& minimap);

}  // namespace skryer
