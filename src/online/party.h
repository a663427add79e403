#pragma once
// Sharing the own hero's live state with party friends.
namespace skryer {
namespace http {
struct Server;
}

void party_share_update(http::Server& server);

}  // namespace skryer
