#pragma once
// The ways out to the network that a curl run tries: the desktop's proxy, the
// proxy environment variables and a direct connection, and the message for a
// run that found none.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skryer {

// One way out: direct, or a proxy address that always carries a scheme.
struct NetRoute {
  std::optional<std::string> proxy;
  bool operator==(const NetRoute&) const = default;
};

// The address as it is when it holds "://", else "{scheme}://{address}".
std::string with_scheme(std::string_view address, std::string_view scheme);

// One part of a per-scheme proxy list: key (trimmed, ASCII lower case) and
// value (trimmed); nothing without "=" or with an empty value.
std::optional<std::pair<std::string, std::string>> parse_proxy_entry(std::string_view part);

// The proxy candidate of the desktop's proxy list: per scheme, https before
// http before socks (socks as socks5h); else the first non-empty part.
std::optional<std::string> system_proxy_candidate(std::string_view proxy_server);

// Looks up an environment variable; nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> process_env(const char* name);

// HTTPS_PROXY, HTTP_PROXY and ALL_PROXY, each upper case, else lower case,
// when valid UTF-8 and not blank; given "http" when they name no scheme.
std::vector<std::string> env_proxy_candidates(const EnvLookup& env);

// The desktop's candidate, then the environment's (repeats dropped), then
// direct; the route that last worked first when it is among them.
std::vector<NetRoute> build_routes(const std::optional<std::string>& system_candidate,
                                   const std::vector<std::string>& env_candidates,
                                   const std::optional<NetRoute>& last_route);

// curl's options for the route: a proxy never carries our own loopback.
std::vector<std::string> route_options(const NetRoute& route);

// Exit codes after which curl did not get through the route.
bool is_network_failure(uint32_t exit_code);

// The proxies that did not answer (codes 5, 7, 97), without scheme and
// trailing "/", in the order tried.
std::vector<std::string> failed_proxies(const std::vector<std::pair<NetRoute, uint32_t>>& failures);

// The error of a run that no route got through: the direct route's code
// picks the reason, then the proxies that did not answer.
std::string no_route_message(uint32_t direct_exit_code, const std::vector<std::string>& failed);

}  // namespace skryer
