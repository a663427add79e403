/*
 * Compares the host and origin headers with the names and port this server answers to. Both tests
 * share one exact comparison, and it expects text that is already lower-cased.
 */
#include "http/local_origin.h"

#include <charconv>

namespace skryer::http {
namespace {

// `text` is one of the server's names followed by ":PORT" exactly.
bool names_this_server(std::string_view text, uint16_t port) {
  for (std::string_view name : {std::string_view("127.0.0.1:"), std::string_view("localhost:")}) {
    if (text.substr(0, name.size()) != name) continue;
    std::string_view digits = text.substr(name.size());
    // Room enough for the longest port, 65535.
    char expected[8];
    auto end = std::to_chars(expected, expected + sizeof expected, port).ptr;
    // Compared as text, not parsed: for port 8080 neither "08080" nor "8080/" matches.
    return digits == std::string_view(expected, static_cast<size_t>(end - expected));
  }
  return false;
}

}  // namespace

bool is_own_host(std::string_view host, uint16_t port) { return names_this_server(host, port); }

bool is_from_foreign_page(const Request& request, uint16_t port) {
  if (request.fetch_site == "cross-site") return true;
  if (!request.origin) return false;
  std::string_view origin = *request.origin;
  constexpr std::string_view kScheme = "http://";
  // An origin of "null" lacks the scheme and so counts as foreign.
  return origin.substr(0, kScheme.size()) != kScheme || !names_this_server(origin.substr(kScheme.size()), port);
}

}  // namespace skryer::http
