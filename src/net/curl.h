#pragma once
// Every request to the online service, every icon download and every update
// step runs the system's curl through here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/routes.h"
#include "util/result.h"

namespace skryer {

// A curl run that reached the network.
struct CurlOutput {
  uint32_t exit_code = 0;
  std::string out;
  std::string err;
};

// An HTTP answer of the online service.
struct CurlReply {
  uint16_t status = 0;
  std::string body;
};

// Runs curl with the network route's options in front of `args`; with `log`
// the run also keeps the network state. `input` goes to curl's standard input.
Result<CurlOutput> run_curl(const std::vector<std::string>& args, bool log,
                            const std::optional<std::string>& input = std::nullopt);

// One request to the online service: the fixed options, then `extra`; the
// bearer token, when given, travels on curl's standard input only.
Result<CurlReply> curl_request(const std::vector<std::string>& extra,
                               const std::optional<std::string>& bearer_token = std::nullopt);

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
