#include "gsi/infer.h"

namespace skryer {

void infer_heroes(GsiState&, int64_t, double, const std::vector<MinimapHero>&) {}

}  // namespace skryer
