#pragma once
// The process's limit of open descriptors, which every connection and every
// event stream of the local server counts against.
#include <cstdint>

namespace skryer::http {

// Raises the soft limit to the hard one (a desktop session often starts
// programs at 1,024 with a far higher hard limit) and returns the limit now
// in force; 0 when it cannot be read. The children the program starts get
// the limit it had before (platform::start_descriptor_limit).
uint64_t raise_descriptor_limit();

}  // namespace skryer::http
