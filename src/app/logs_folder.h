#pragma once
// Where the daily log files are, as start-up found it.
#include <filesystem>

namespace skryer {

// The logs folder, recorded once by start-up; empty before.
std::filesystem::path logs_folder();

// Records the folder; only the first call in a process counts.
void record_logs_folder(const std::filesystem::path& folder);

}  // namespace skryer
