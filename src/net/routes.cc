/*
 * Works out which ways a request may take, in what order, and what to say when none gets through.
 * Proxy addresses from the desktop and the environment are first given a scheme, so that the same
 * proxy named by both compares equal and is tried once. No request runs here: routes become curl
 * options, and curl's exit codes are turned back into a list of silent proxies and a message. The
 * last working route is passed in, not kept.
 */
#include "net/routes.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "util/text.h"

namespace skryer {
namespace {

constexpr std::string_view kNoInternet = "похоже, нет интернета: адрес сайта не находится";
constexpr std::string_view kTls =
    "не получилось защищённое соединение: проверьте дату и время на компьютере или антивирус, который проверяет HTTPS";
constexpr std::string_view kNoAnswer =
    "сайт не отвечает: интернет, брандмауэр или провайдер не пускают к нему, либо сайт на обслуживании";

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

// The parts are views into the text, which must outlive them. Empty parts are kept: "a;;b" gives
// "a", "" and "b".
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

std::string with_scheme(std::string_view address, std::string_view scheme) {
  if (address.find("://") != std::string_view::npos) return std::string(address);
  return fmt::format("{}://{}", scheme, address);
}

std::optional<std::pair<std::string, std::string>> parse_proxy_entry(std::string_view part) {
  // Only the first "=" splits, so a value may hold more of them.
  size_t eq = part.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string value = trimmed(part.substr(eq + 1));
  if (value.empty()) return std::nullopt;
  return std::make_pair(ascii_lower(trimmed(part.substr(0, eq))), value);
}

std::optional<std::string> system_proxy_candidate(std::string_view proxy_server) {
  std::string text = trimmed(proxy_server);
  if (text.empty()) return std::nullopt;
  if (text.find('=') != std::string::npos) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (std::string_view part : split(text, ';')) {
      if (auto e = parse_proxy_entry(part)) entries.push_back(std::move(*e));
    }
    for (std::string_view key : {"https", "http", "socks"}) {
      for (const auto& [k, v] : entries) {
        // The key names the traffic a proxy takes, not how the proxy itself is spoken to, hence
        // "http" for the https entry. With socks5h the proxy also resolves host names.
        if (k == key) return with_scheme(v, key == "socks" ? "socks5h" : "http");
      }
    }
    return std::nullopt;
  }
  for (std::string_view part : split(text, ';')) {
    std::string p = trimmed(part);
    if (!p.empty()) return with_scheme(p, "http");
  }
  return std::nullopt;
}

std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::vector<std::string> env_proxy_candidates(const EnvLookup& env) {
  std::vector<std::string> out;
  for (std::string_view name : {"HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY"}) {
    // Names are case-sensitive here, and curl itself knows both spellings.
    std::optional<std::string> value = env(std::string(name).c_str());
    // Asked only when the upper-case name is unset: one that is set but blank hides the lower-case
    // one.
    if (!value) value = env(ascii_lower(name).c_str());
    if (!value || !is_valid_utf8(*value)) continue;
    std::string t = trimmed(*value);
    if (!t.empty()) out.push_back(with_scheme(t, "http"));
  }
  return out;
}

std::vector<NetRoute> build_routes(const std::optional<std::string>& system_candidate,
                                   const std::vector<std::string>& env_candidates,
                                   const std::optional<NetRoute>& last_route) {
  std::vector<NetRoute> routes;
  auto add = [&](const std::string& proxy) {
    NetRoute r{proxy};
    if (std::find(routes.begin(), routes.end(), r) == routes.end()) routes.push_back(std::move(r));
  };
  if (system_candidate) add(*system_candidate);
  for (const std::string& c : env_candidates) add(c);
  // Added whatever the candidates are, so the list is never empty.
  routes.push_back(NetRoute{});
  if (last_route) {
    auto it = std::find(routes.begin(), routes.end(), *last_route);
    // The rest keep their order: A, B, direct becomes B, A, direct when B worked last. A
    // remembered proxy that is no longer configured is not brought back.
    if (it != routes.end()) std::rotate(routes.begin(), it, it + 1);
  }
  return routes;
}

std::vector<std::string> route_options(const NetRoute& route) {
  // The "*" also keeps curl from using a proxy it finds in the environment by itself.
  if (!route.proxy) return {"--noproxy", "*"};
  return {"--proxy", *route.proxy, "--noproxy", "127.0.0.1,localhost"};
}

bool is_network_failure(uint32_t exit_code) {
  switch (exit_code) {
    case 5:
    case 6:
    case 7:
    case 28:
    case 35:
    case 52:
    case 55:
    case 56:
    case 60:
    case 97:
      return true;
    // Any other code, even a failing one, ends the search in run_curl, which then remembers the
    // route as working.
    default:
      return false;
  }
}

std::vector<std::string> failed_proxies(const std::vector<std::pair<NetRoute, uint32_t>>& failures) {
  std::vector<std::string> out;
  for (const auto& [route, code] : failures) {
    // Other failures, 28 for one, do not show that the proxy itself is down, so it is not named.
    if (!route.proxy || (code != 5 && code != 7 && code != 97)) continue;
    std::string_view address = *route.proxy;
    if (size_t at = address.find("://"); at != std::string_view::npos) address.remove_prefix(at + 3);
    while (!address.empty() && address.back() == '/') address.remove_suffix(1);
    out.emplace_back(address);
  }
  return out;
}

std::string no_route_message(uint32_t direct_exit_code, const std::vector<std::string>& failed) {
  // Stays for every code but 6, 35 and 60, including the 0 that run_curl starts from.
  std::string_view reason = kNoAnswer;
  if (direct_exit_code == 6) reason = kNoInternet;
  if (direct_exit_code == 35 || direct_exit_code == 60) reason = kTls;
  std::string message = fmt::format("нет связи с сайтом: {}", reason);
  if (!failed.empty()) {
    message += fmt::format(" · прокси {} не отвечает — VPN или программа-прокси выключены?", fmt::join(failed, ", "));
  }
  return message;
}

}  // namespace skryer
