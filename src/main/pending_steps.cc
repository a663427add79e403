// Stand-ins for start-up steps built elsewhere; each does nothing until its
// own code replaces it.
#include "main/pending_steps.h"

namespace skryer {

void start_update_check(platform::App&) {}
void start_update_install(platform::App&) {}

}  // namespace skryer
