#pragma once
// The route table of the local server.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "http/request.h"
#include "http/server.h"

namespace skryer::http {

// The writing side of a connection; a route that keeps the socket open (the
// event stream) sets `kept`. `port` is the one the server listens on, which
// the host and origin of a request must name.
struct Connection {
  int socket;
  uint16_t port = 0;
  bool kept = false;
};

// The fixed token the game sends back in every packet ("auth"."token"); the
// same text is written into the game's GSI configuration file.
inline constexpr std::string_view kGsiToken = "skryer-gsi-7f3c9a21";

inline constexpr uint64_t kGsiBodyLimit = 8388608;
inline constexpr uint64_t kSmallBodyLimit = 4096;
inline constexpr uint64_t kRulesBodyLimit = 262208;

// Dispatches a parsed request on its method and path and answers it. A
// request for another host, and a write (or a stream) asked for by a page of
// another site, get 403 before anything is read or changed.
Result<void> route_request(Server& server, Request& request, BufferedReader& reader, Connection& conn);

// The slot-to-hero map of a "/screen-heroes" body: members of "heroes" whose
// key is a whole decimal number and whose value is a text, by number; the
// last of equal numbers wins.
std::map<int64_t, std::string> screen_heroes_map(const Json& body);

}  // namespace skryer::http
