#pragma once
// Every request to the online service, every icon download and every update
// step runs the system's curl through here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/routes.h"
#include "platform/processes.h"
#include "util/result.h"

namespace skryer {

// What a run may bring back. An answer of the API is read into memory and is
// small; a download goes to a file and is at most as large as a release.
inline constexpr size_t kAnswerMaxBytes = 4u << 20;
inline constexpr size_t kDownloadMaxBytes = 256u << 20;

// The output limit of a run whose answer is read: the answer and the
// write-out after it.
inline constexpr platform::OutputLimit kAnswerLimit{kAnswerMaxBytes + 16 * 1024};

// Every answer read from the service ends with this: a line break, the HTTP
// status and, for a redirect, a space and the address it points to.
inline constexpr std::string_view kStatusWriteOut = "\n%{http_code} %{redirect_url}";

// The error of an answer past kAnswerMaxBytes.
inline constexpr std::string_view kAnswerTooLarge = "непонятный ответ сервера: слишком большой";

// Redirects a request with the token follows, each staying with the service.
inline constexpr int kMaxRedirects = 5;

// A curl run that reached the network.
struct CurlOutput {
  uint32_t exit_code = 0;
  std::string out;
  std::string err;
  // The output passed the run's limit, or curl refused an answer larger than
  // its "--max-filesize": what came is not the whole answer.
  bool too_large = false;
};

// An HTTP answer of the online service.
struct CurlReply {
  uint16_t status = 0;
  std::string body;
};

// Runs curl with the network route's options in front of `args`; with `log`
// the run also keeps the network state. `input` goes to curl's standard input.
// What curl writes to standard output is bounded by `limit`.
Result<CurlOutput> run_curl(const std::vector<std::string>& args, bool log,
                            const std::optional<std::string>& input = std::nullopt,
                            const platform::OutputLimit& limit = kAnswerLimit);

// run_curl for `args` whose last one is the address and whose write-out is
// kStatusWriteOut: a redirect (301, 302, 303, 307, 308) that stays with the
// service (stays_with_service) is followed by a new run with its address
// last, at most kMaxRedirects times; a 303 as a GET without the body, the
// others with the method and body as they were. Any other comes back as it
// is, a 3xx status. The output is the last run's.
Result<CurlOutput> run_curl_within_service(std::vector<std::string> args, bool log,
                                           const std::optional<std::string>& input = std::nullopt);

// The options that let curl follow the redirects of a request to `address`
// itself, wherever they lead and as many as curl's own limit, but never from
// https down to http. For a request that carries no token.
std::vector<std::string> redirect_options(std::string_view address);

// One request to the online service: the fixed options, then `extra`, whose
// last one is the address; the bearer token, when given, travels on curl's
// standard input only. With the token, redirects are followed as
// run_curl_within_service follows them; without it, as redirect_options lets
// curl follow them, a POST keeping its method and body on 301, 302, 307 and
// 308 and turning into a GET on 303.
Result<CurlReply> curl_request(const std::vector<std::string>& extra,
                               const std::optional<std::string>& bearer_token = std::nullopt);

// Whether a redirect from `from` to `to` stays with the service: the same
// scheme, host and port (the scheme's own port when none is written), or the
// step from http on port 80 up to https on port 443 of the same host. Never
// down to http; an address with user information stays with nothing.
bool stays_with_service(std::string_view from, std::string_view to);

// The status text of kStatusWriteOut split into the status and the address
// after it (empty when none).
std::pair<std::string, std::string> split_redirect(std::string_view status_text);

// The route that last got through, for the whole process; nothing before the
// first run that did.
std::optional<NetRoute> last_route();
void forget_last_route_for_tests();

// The error of a request whose token cannot be sent (it holds a control
// character, which would end curl's configuration line).
inline constexpr std::string_view kTokenRejected = "токен не принят: привяжите заново";

// True when the token holds no control character.
bool token_is_sendable(std::string_view token);

// The curl configuration line that adds the bearer header, quotes and
// backslashes escaped; nothing when the token cannot be sent.
std::optional<std::string> bearer_config_line(std::string_view token);

// curl's output split at its last line break into body and the status text
// after it (trimmed); without a line break the body is empty.
std::pair<std::string, std::string> split_status_line(std::string_view output);

// An HTTP status as curl writes it: optional "+", digits, 1 to 65535.
std::optional<uint16_t> parse_http_status(std::string_view text);

}  // namespace skryer
