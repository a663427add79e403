#pragma once
// Settling which allied hero plays in which slot from deaths and the minimap.
#include <cstdint>
#include <vector>

#include "gsi/model.h"
#include "gsi/slots.h"

namespace skryer {

// One run per packet while some slot of the own half has no hero. Not built
// yet: it leaves the model as it is.
void infer_heroes(GsiState& state, int64_t own, double clock, const std::vector<MinimapHero>& minimap);

}  // namespace skryer
