// Stand-ins until the game connection is built: they change nothing and
// report that nothing was done.
#include "steam/gsi_install.h"

namespace skryer {

int install_gsi(bool) { return kGsiNoSteamOrGame; }

int uninstall_gsi(bool) { return kGsiSteamStayedOpen; }

}  // namespace skryer
