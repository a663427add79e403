#pragma once
// Every request to the online service, every icon download and every update
// step runs the system's curl through here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace skryer
