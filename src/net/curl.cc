// The curl runner: each run tries the routes in order until one gets
// through, remembers that one, and keeps the network state.
#include "net/curl.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/language.h"
#include "journal/journal.h"
#include "net/network_state.h"
#include "platform/platform.h"
#include "util/locked.h"
#include "util/text.h"

namespace skryer {
namespace {

Locked<std::optional<NetRoute>>& remembered_route() {
  static Locked<std::optional<NetRoute>> route;
  return route;
}

std::string trimmed_text(std::string_view bytes) { return std::string(trim_unicode_whitespace(utf8_lossy(bytes))); }

std::vector<NetRoute> current_routes() {
  std::optional<std::string> system;
  if (auto text = platform::current().system_proxy().proxy_server()) system = system_proxy_candidate(*text);
  return build_routes(system, env_proxy_candidates(process_env), remembered_route().copy());
}

void note_route(const NetRoute& route) {
  bool changed = remembered_route().with([&](std::optional<NetRoute>& last) {
    bool differs = !last || *last != route;
    last = route;
    return differs;
  });
  if (changed) log_info(fmt::format("network: {}", route.proxy ? "via proxy " + *route.proxy : "direct"));
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(std::string_view url) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  Origin o{lower_ascii(url.substr(0, sep)), "", ""};
  std::string_view authority = url.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  // A port follows the last ":" outside an IPv6 address's brackets.
  size_t colon = authority.rfind(':');
  size_t bracket = authority.rfind(']');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    o.port = std::string(authority.substr(colon + 1));
    authority = authority.substr(0, colon);
  }
  o.host = lower_ascii(authority);
  if (o.port.empty()) o.port = o.scheme == "https" ? "443" : o.scheme == "http" ? "80" : "";
  return o;
}

// Options that take a value and make the request send a body.
bool is_body_option(std::string_view a) {
  return a.starts_with("--data") || a == "-d" || a == "--json" || a == "--form" || a == "-F" || a == "--upload-file" ||
         a == "-T";
}

bool is_method_option(std::string_view a) { return a == "--request" || a == "-X"; }

// Options whose body makes the request a POST without a "--request".
bool is_post_body_option(std::string_view a) {
  return a.starts_with("--data") || a == "-d" || a == "--json" || a == "--form" || a == "-F";
}

// The same request as a GET without its body, as a 303 asks.
std::vector<std::string> as_get(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (size_t i = 0; i < args.size(); ++i) {
    if ((is_body_option(args[i]) || is_method_option(args[i])) && i + 1 < args.size()) {
      ++i;  // and its value
      continue;
    }
    out.push_back(args[i]);
  }
  return out;
}

bool posts_a_body(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), is_post_body_option);
}

// The request without a "--request POST" that its body already implies.
std::vector<std::string> without_restated_post(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (is_method_option(args[i]) && i + 1 < args.size() && args[i + 1] == "POST") {
      ++i;
      continue;
    }
    out.push_back(args[i]);
  }
  return out;
}

bool is_followed_redirect(std::string_view code) {
  return code == "301" || code == "302" || code == "303" || code == "307" || code == "308";
}

}  // namespace

bool stays_with_service(std::string_view from, std::string_view to) {
  auto a = origin_of(from);
  auto b = origin_of(to);
  if (!a || !b || a->host != b->host) return false;
  if (a->scheme == b->scheme) return a->port == b->port;
  // Another port of the host may be another program's, which the token must
  // not reach: only the step up between the two schemes' own ports.
  return a->scheme == "http" && a->port == "80" && b->scheme == "https" && b->port == "443";
}

std::vector<std::string> redirect_options(std::string_view address) {
  // curl's list holds for the whole chain: one that starts on http may climb
  // to https and come down again, which shows nothing its start did not.
  const bool secure = lower_ascii(address.substr(0, 8)) == "https://";
  return {"--location", "--proto-redir", secure ? "=https" : "=http,https"};
}

std::pair<std::string, std::string> split_redirect(std::string_view status_text) {
  size_t space = status_text.find(' ');
  if (space == std::string_view::npos) return {std::string(status_text), std::string()};
  return {std::string(status_text.substr(0, space)),
          std::string(trim_unicode_whitespace(status_text.substr(space + 1)))};
}

Result<CurlOutput> run_curl_within_service(std::vector<std::string> args, bool log,
                                           const std::optional<std::string>& input) {
  if (args.empty()) return run_curl(args, log, input);
  for (int hop = 0;; ++hop) {
    auto run = run_curl(args, log, input);
    if (!run || run->too_large || hop == kMaxRedirects) return run;
    auto [code, target] = split_redirect(split_status_line(utf8_lossy(run->out)).second);
    // Another host or port, or down from https: the redirect is the answer,
    // and the token on standard input never goes there.
    if (target.empty() || !is_followed_redirect(code) || !stays_with_service(args.back(), target)) return run;
    // 303 names the answer to fetch; the others move the request itself,
    // method and body (a POST turned into a GET would be answered as though
    // the upload had arrived).
    if (code == "303") args = as_get(args);
    args.back() = target;
  }
}

std::optional<NetRoute> last_route() { return remembered_route().copy(); }

void forget_last_route_for_tests() { remembered_route().set(std::nullopt); }

Result<CurlOutput> run_curl(const std::vector<std::string>& args, bool log, const std::optional<std::string>& input,
                            const platform::OutputLimit& limit) {
  platform::Processes& processes = platform::current().processes();
  std::vector<std::pair<NetRoute, uint32_t>> failures;
  std::string last_error_output;
  for (const NetRoute& route : current_routes()) {
    // "--disable" must come first: a user's .curlrc must not change what we parse.
    std::vector<std::string> argv = {"--disable", "--connect-timeout", "8"};
    for (std::string& o : route_options(route)) argv.push_back(std::move(o));
    argv.insert(argv.end(), args.begin(), args.end());
    auto run = processes.run("curl", argv, input, limit);
    if (!run) return make_error("curl: " + run.error());
    if (is_network_failure(run->exit_code)) {
      last_error_output = trimmed_text(run->err);
      failures.emplace_back(route, run->exit_code);
      continue;
    }
    note_route(route);
    if (log && set_network_state("")) log_info("network: the site is reachable again");
    // 63: curl's own refusal of an answer larger than "--max-filesize".
    bool too_large = run->cut || run->exit_code == 63;
    return CurlOutput{run->exit_code, std::move(run->out), std::move(run->err), too_large};
  }
  uint32_t direct_code = 0;
  for (const auto& [route, code] : failures) {
    if (!route.proxy) direct_code = code;
  }
  std::string message = no_route_message(direct_code, failed_proxies(failures));
  if (log && set_network_state(message)) {
    log_warn(fmt::format("network: {} ({})", to_english(message), last_error_output));
  }
  return make_error(message);
}

bool token_is_sendable(std::string_view token) {
  for (char ch : token) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::optional<std::string> bearer_config_line(std::string_view token) {
  if (!token_is_sendable(token)) return std::nullopt;
  std::string line = "header = \"Authorization: Bearer ";
  for (char ch : token) {
    if (ch == '"' || ch == '\\') line += '\\';
    line += ch;
  }
  line += "\"\n";
  return line;
}

std::pair<std::string, std::string> split_status_line(std::string_view output) {
  size_t at = output.rfind('\n');
  if (at == std::string_view::npos) return {std::string(), std::string(trim_unicode_whitespace(output))};
  return {std::string(output.substr(0, at)), std::string(trim_unicode_whitespace(output.substr(at + 1)))};
}

std::optional<uint16_t> parse_http_status(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(ch - '0');
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<uint16_t>(value);
}

Result<CurlReply> curl_request(const std::vector<std::string>& extra, const std::optional<std::string>& bearer_token) {
  std::vector<std::string> args = {"--silent", "--show-error"};
  std::vector<std::string> request = extra;
  if (!bearer_token) {
    std::vector<std::string> follow = redirect_options(extra.empty() ? std::string_view() : extra.back());
    args.insert(args.end(), follow.begin(), follow.end());
    // curl keeps a method given with "--request" on every hop, so a 303
    // would send a POST without its body. The body's own option makes it a
    // POST, which curl turns into a GET on 303 and, told so, keeps with its
    // body on 301 and 302.
    if (posts_a_body(extra)) {
      args.insert(args.end(), {"--post301", "--post302"});
      request = without_restated_post(extra);
    }
  }
  args.insert(args.end(),
              {"--max-time", "30", "--user-agent", "Skryer/" SKRYER_VERSION, "--max-filesize",
               std::to_string(kAnswerMaxBytes), "--output", "-", "--write-out", std::string(kStatusWriteOut)});
  std::optional<std::string> input;
  if (bearer_token) {
    // The header goes in on standard input: a command line is visible to
    // every process of the machine.
    input = bearer_config_line(*bearer_token);
    if (!input) return make_error(std::string(kTokenRejected));
    args.push_back("--config");
    args.push_back("-");
  }
  args.insert(args.end(), request.begin(), request.end());
  // With the token no "--location": curl would take the token wherever a
  // redirect points, and an upload's answer from there would count as the
  // service's; the runner follows those that stay with the service.
  auto run = input ? run_curl_within_service(std::move(args), true, input) : run_curl(args, true);
  if (!run) return make_error(run.error());
  if (run->too_large) return make_error(std::string(kAnswerTooLarge));
  auto [body, status_line] = split_status_line(utf8_lossy(run->out));
  auto status = parse_http_status(split_redirect(status_line).first);
  if (!status) {
    std::string err = trimmed_text(run->err);
    return make_error(err.empty() ? "нет связи с сервером" : err);
  }
  return CurlReply{*status, std::move(body)};
}

}  // namespace skryer
