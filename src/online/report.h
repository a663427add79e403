#pragma once
// Sending the recent daily log, with the user's comment, to the program's
// makers through the online service.
#include <filesystem>
#include <optional>
#include <string>

namespace skryer {
namespace platform {
class App;
}

inline constexpr size_t kReportLogBytes = 1048576;

// The three newest date-named logs of the folder, oldest first, each after
// its header line; empty without a folder.
std::string gather_log_text(const std::optional<std::filesystem::path>& logs_folder);

// A text above 1 MiB keeps the whole lines of its last MiB after a line that
// says so; a shorter one stays as it is.
std::string cut_log_text(std::string text);

// The page command's step: unless a report is being sent, marks one as
// sending, pushes the settings page and starts send_log_report.
void start_log_report(platform::App& app, std::string comment);

// Thread body of one report; ends with `sending` cleared and the settings
// page pushed.
void send_log_report(platform::App& app, std::string comment);
// The same with the logs folder given (nothing: the log is not set up).
void send_log_report_from(platform::App& app, std::string comment,
                          const std::optional<std::filesystem::path>& logs_folder);

}  // namespace skryer
