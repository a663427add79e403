#pragma once
// Who may talk to the local server: requests addressed to it by its own
// names (or by none), and writes that no page of another site started. A
// web site the player visits can reach 127.0.0.1 from the browser, directly
// or under a name of its own that resolves there; these tests keep it out.
#include <cstdint>
#include <string_view>

#include "http/request.h"

namespace skryer::http {

// The host header names this server: "127.0.0.1:PORT" or "localhost:PORT"
// (already lower-cased), with the port it listens on.
bool is_own_host(std::string_view host, uint16_t port);

// A browser says where a request comes from: an origin other than
// http://127.0.0.1:PORT or http://localhost:PORT (also "null"), or a
// cross-site fetch. The game and curl send neither header.
bool is_from_foreign_page(const Request& request, uint16_t port);

}  // namespace skryer::http
