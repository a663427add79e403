#pragma once
// Sharing the own hero's live state with party friends: after each accepted
// game packet a snapshot may go to the service, whose answer lists the
// friends in the same match.
#include <memory>

#include "json/json.h"
#include "online/online_cfg.h"

namespace skryer {
namespace http {
struct Server;
}

// Called after every accepted "/gsi" packet whose answer was written.
void party_share_update(http::Server& server);

// Thread body: sends the snapshot, stores the friends of the answer and
// sends the pages a new snapshot.
void party_share_upload(OnlineCfg account, std::shared_ptr<http::Server> server, Json snapshot);

}  // namespace skryer
