#pragma once
// Child processes: a program run to its end with its output captured, or one
// started on its own and left running.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace skryer::platform {

// How much of a child's standard output a run takes, and where it goes.
struct OutputLimit {
  size_t bytes = 4u << 20;
  // An open descriptor that takes the output in place of ProcessOutput::out.
  int file = -1;
};

struct ProcessOutput {
  uint32_t exit_code = 0;  // a death by signal N reads as 128 + N
  std::string out;         // standard output, as bytes
  std::string err;         // standard error, as bytes (its first kErrorKept)
  bool cut = false;        // the output passed its limit and the child was killed
};

// What a run keeps of a child's standard error; the rest is read and dropped.
inline constexpr size_t kErrorKept = 4u << 20;

// The soft limit of open descriptors the program had before it raised its
// own (for the local server's connections): every child is started with it,
// as though the program had never raised it. The first raise keeps it.
void keep_start_descriptor_limit(uint64_t soft);
std::optional<uint64_t> start_descriptor_limit();
void forget_start_descriptor_limit_for_tests();

// Sets a variable in the program's own environment for a library it uses,
// unless the user set it already (even to an empty value): every child is
// started without a variable the program set so, as with the environment the
// program was started with. Call it before the first child starts.
void set_own_variable(const std::string& name, const std::string& value);
// The variables set_own_variable set, which children do not get.
std::vector<std::string> own_variables();
void forget_own_variables_for_tests();

class Processes {
 public:
  virtual ~Processes() = default;
  // Runs `program` (looked up in PATH unless it holds a "/") with `args` and
  // waits for it to end. Its standard input is /dev/null, or a pipe that
  // carries `input` and is then closed. Nothing else of ours is inherited.
  // A child that writes more than `limit` allows is killed at once, so what
  // a run holds is bounded whatever the child does.
  // The error is the system's text when the program cannot be started.
  virtual Result<ProcessOutput> run(const std::string& program, const std::vector<std::string>& args,
                                    const std::optional<std::string>& input, const OutputLimit& limit) = 0;
  Result<ProcessOutput> run(const std::string& program, const std::vector<std::string>& args,
                            const std::optional<std::string>& input) {
    return run(program, args, input, OutputLimit{});
  }
  // Starts `program` with its standard streams on /dev/null, in a session of
  // its own when `new_session`, and does not wait for it (it is reaped when
  // it ends). The error is the system's text when it cannot be started.
  virtual Result<void> start_detached(const std::string& program, const std::vector<std::string>& args,
                                      bool new_session) = 0;
};

}  // namespace skryer::platform
