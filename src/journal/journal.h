#pragma once
// The daily log: one text file per local day in the logs folder, one line per
// message, repeated warnings and errors folded, at most 2 MiB a day.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace skryer {

inline constexpr uint64_t kLogDayCap = 2097152;

// The writer's state. The program has one, created by start-up; tests make
// their own.
class Journal {
 public:
  explicit Journal(std::filesystem::path logs_folder);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  void write(std::string_view level, std::string_view message);

  // Appends one unformatted line without taking the lock; used while a thread
  // fails fatally and the lock may be held.
  static void emergency_write(const std::filesystem::path& logs_folder, std::string_view level,
                              std::string_view message);

  std::mutex& mutex() { return mutex_; }

  // Forgets the warnings and errors seen, so that the next of each is written
  // whatever came before (tests start each case afresh).
  void forget_repeats();

 private:
  struct Recent {
    int64_t at_ms = 0;
    uint32_t suppressed = 0;
  };

  std::mutex mutex_;
  std::filesystem::path logs_folder_;
  std::string current_date_;
  int fd_ = -1;
  uint64_t bytes_today_ = 0;
  bool full_ = false;
  std::map<std::string, Recent, std::less<>> recent_;
};

// Creates the process-wide writer once; later calls leave the first in place.
void journal_init(const std::filesystem::path& logs_folder);

// The process-wide writer, or nullptr before journal_init.
Journal* journal_instance();

// Level "INFO", "WARN" or "ERROR"; a no-op until journal_init.
void journal_write(std::string_view level, std::string_view message);
void log_info(std::string message);
void log_warn(std::string message);
void log_error(std::string message);

// Local date "YYYY-MM-DD" and time "HH:MM:SS.mmm", from one clock reading.
std::pair<std::string, std::string> local_timestamp();

// Day number since 1970-01-01 of "Y-M-D" (leading zeros optional).
std::optional<int64_t> parse_log_date(std::string_view text);

// Walks a logs folder listing, yielding the date-named ".log" files in the
// order the listing gives them.
class LogFileWalker {
 public:
  explicit LogFileWalker(const std::filesystem::path& folder);
  std::optional<std::filesystem::path> next();

 private:
  std::filesystem::directory_iterator it_;
  bool done_ = false;
};

std::optional<std::filesystem::path> next_log_file(LogFileWalker& listing);

// Removes date-named logs dated 7 or more days before today. Silent.
void clean_old_logs(const std::filesystem::path& logs_folder);

}  // namespace skryer
