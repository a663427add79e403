#include "online/party.h"

namespace skryer {

// Party sharing is not built yet.
void party_share_update(http::Server&) {}

}  // namespace skryer
