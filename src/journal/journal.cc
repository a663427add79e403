/*
 * Appends time-stamped lines to a log file per local day and removes old files by the date in
 * their names. The `log_` functions pass through `journal_write` to one process-wide `Journal`,
 * and drop their lines until `journal_init` has run. Under its mutex, `write` folds repeats, then
 * switches to the day's file, then applies the size cap. During a fatal failure a thread that
 * cannot get the mutex appends through a descriptor of its own. `parse_log_date` decides both
 * which files count as logs and how old they are.
 */
#include "journal/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fmt/format.h>

#include "journal/panic.h"
#include "platform/clock.h"
#include "util/text.h"

namespace skryer {
namespace {

constexpr int64_t kFoldWindowMs = 60000;
constexpr size_t kFoldMapLimit = 500;

std::atomic<Journal*> g_journal{nullptr};
std::mutex g_init_mutex;
// Copy of the logs folder for the emergency path; set once with the journal.
std::filesystem::path* g_emergency_folder = nullptr;

std::string format_date(const platform::LocalTime& t) {
  return fmt::format("{:04}-{:02}-{:02}", t.year, t.month, t.day);
}

std::string format_time(const platform::LocalTime& t) {
  return fmt::format("{:02}:{:02}:{:02}.{:03}", t.hour, t.minute, t.second, t.millisecond);
}

// The 19 spaces match the prefix of a log line: 12 characters of time, a space, the level padded
// to 5 and another space. Continuation lines so start under the message text.
std::string indent_continuations(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (char c : message) {
    out += c;
    if (c == '\n') out.append(19, ' ');
  }
  return out;
}

// A write may take only part of the text, so the rest is tried again. After false, some of the
// bytes may already be in the file.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

int open_append(const std::filesystem::path& file) {
  // O_APPEND puts each write at the file's current end, so the emergency path and the journal can
  // hold the same file open without overwriting each other.
  return ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

}  // namespace

Journal::Journal(std::filesystem::path logs_folder) : logs_folder_(std::move(logs_folder)) {}

Journal::~Journal() {
  if (fd_ >= 0) ::close(fd_);
}

void Journal::write(std::string_view level, std::string_view message) {
  // Read before the lock is taken, so lines from threads that compete for it can stand slightly
  // out of time order.
  auto [date, time] = local_timestamp();
  int64_t now = platform::clock().steady_ms();

  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  if (in_fatal_failure()) {
    // The failing thread may itself hold the lock: never wait for it here.
    if (!lock.try_lock()) {
      if (g_emergency_folder) emergency_write(*g_emergency_folder, level, message);
      return;
    }
  } else {
    lock.lock();
  }

  std::string suffix;
  if (level != "INFO") {
    // Bounds the memory that ever-changing messages take. Clearing also loses the counts not yet
    // reported, and the next repeat of each message is written again.
    if (recent_.size() > kFoldMapLimit) recent_.clear();
    // The level is not part of the key, so a warning and an error with the same text fold
    // together.
    auto it = recent_.find(message);
    if (it != recent_.end()) {
      int64_t since = now - it->second.at_ms;
      // The window runs from the last line written, not from the last repeat. After a line at 0,
      // repeats at 20000 and 50000 are only counted, and one at 70000 is written with "(2 more in
      // the previous minute)" and opens a new window.
      if (since < kFoldWindowMs) {  // a clock that went back counts as within
        ++it->second.suppressed;
        return;
      }
      if (it->second.suppressed > 0) suffix = fmt::format(" ({} more in the previous minute)", it->second.suppressed);
      it->second.at_ms = now;
      it->second.suppressed = 0;
    } else {
      recent_.emplace(std::string(message), Recent{now, 0});
    }
  }

  // A negative `fd_` means nothing is open yet or the last open failed, so each later message that
  // is not folded tries again.
  if (current_date_ != date || fd_ < 0) {
    current_date_ = date;
    int fd = open_append(logs_folder_ / (date + ".log"));
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    struct stat st{};
    // Counts what the file already holds, so a restart on the same day continues towards the same
    // cap.
    bytes_today_ = (fd_ >= 0 && ::fstat(fd_, &st) == 0) ? static_cast<uint64_t>(st.st_size) : 0;
    full_ = bytes_today_ >= kLogDayCap;
  }
  if (full_) return;

  std::string line = fmt::format("{} {:<5} {}{}\n", time, level, indent_continuations(message), suffix);
  // The line that would pass the cap is replaced by the notice, which may itself end slightly
  // beyond it. `full_` then holds until a file is opened again.
  if (bytes_today_ + line.size() > kLogDayCap) {
    full_ = true;
    line = fmt::format("{} WARN  daily log is full, nothing more is written until tomorrow\n", time);
  }
  if (fd_ >= 0 && write_all(fd_, line)) bytes_today_ += line.size();
}

void Journal::forget_repeats() {
  std::lock_guard<std::mutex> lock(mutex_);
  recent_.clear();
}

// Touches no member of a `Journal`, so its line is neither folded nor counted towards the day's
// cap.
void Journal::emergency_write(const std::filesystem::path& logs_folder, std::string_view level,
                              std::string_view message) {
  if (logs_folder.empty()) return;
  auto [date, time] = local_timestamp();
  int fd = open_append(logs_folder / (date + ".log"));
  if (fd < 0) return;
  write_all(fd, fmt::format("{} {:<5} {}\n", time, level, message));
  ::close(fd);
}

void journal_init(const std::filesystem::path& logs_folder) {
  std::lock_guard<std::mutex> g(g_init_mutex);
  if (g_journal.load()) return;
  // Never destroyed: threads may log until the process ends.
  g_emergency_folder = new std::filesystem::path(logs_folder);
  // Stored last, so a thread that sees the journal also sees the emergency folder set.
  g_journal.store(new Journal(logs_folder));
}

Journal* journal_instance() { return g_journal.load(std::memory_order_acquire); }

void journal_write(std::string_view level, std::string_view message) {
  Journal* j = journal_instance();
  if (!j) return;
  j->write(level, message);
}

void log_info(std::string message) { journal_write("INFO", message); }
void log_error(std::string message) { journal_write("ERROR", message); }
void log_warn(std::string message) { journal_write("WARN", message); }

std::pair<std::string, std::string> local_timestamp() {
  platform::LocalTime t = platform::clock().local_now();
  return {format_date(t), format_time(t)};
}

std::optional<int64_t> parse_log_date(std::string_view text) {
  std::string_view parts[3];
  size_t count = 0;
  size_t start = 0;
  // Runs one step past the end so that the last part is closed like the others. A leading '-'
  // makes an empty first part, so "-5-1-1" has four parts and is refused.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '-') {
      if (count == 3) return std::nullopt;
      parts[count++] = text.substr(start, i - start);
      start = i + 1;
    }
  }
  if (count != 3) return std::nullopt;
  auto y = parse_i64(parts[0]);
  auto m = parse_i64(parts[1]);
  auto d = parse_i64(parts[2]);
  if (!y || !m || !d) return std::nullopt;
  // The day is not checked against its month: "2024-02-31" gives the same number as "2024-03-02".
  if (*m < 1 || *m > 12 || *d < 1 || *d > 31) return std::nullopt;
  // Days from civil; years beyond what the arithmetic holds give nothing.
  if (*y > 5000000000000LL || *y < -5000000000000LL) return std::nullopt;
  // Years are counted from March, which puts the leap day last. For 1970-01-01, `yy` is 1969,
  // `era` 4, `yoe` 369, `doy` 306 and `doe` 135080; 4 * 146097 + 135080 - 719468 gives 0.
  int64_t yy = *y - (*m <= 2 ? 1 : 0);
  // Rounds down for negative years too: -1 falls in era -1 with `yoe` 399.
  int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
  int64_t yoe = yy - era * 400;
  int64_t mm = *m;
  int64_t doy = (153 * (mm + (mm > 2 ? -3 : 9)) + 2) / 5 + *d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

LogFileWalker::LogFileWalker(const std::filesystem::path& folder) {
  std::error_code ec;
  it_ = std::filesystem::directory_iterator(folder, ec);
  // A folder that cannot be listed yields no files instead of an error.
  if (ec) done_ = true;
}

std::optional<std::filesystem::path> LogFileWalker::next() {
  while (!done_ && it_ != std::filesystem::directory_iterator()) {
    std::filesystem::path p = it_->path();
    std::error_code ec;
    // Steps on before the path is returned, so the caller may delete that file. If the step fails,
    // this entry is still checked and the walk ends after it.
    it_.increment(ec);
    if (ec) done_ = true;
    std::string name = utf8_lossy(p.filename().native());
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".log") == 0 &&
        parse_log_date(std::string_view(name).substr(0, name.size() - 4))) {
      return p;
    }
  }
  done_ = true;
  return std::nullopt;
}

std::optional<std::filesystem::path> next_log_file(LogFileWalker& listing) { return listing.next(); }

void clean_old_logs(const std::filesystem::path& logs_folder) {
  auto today = parse_log_date(local_timestamp().first);
  if (!today) return;
  LogFileWalker walker(logs_folder);
  while (auto file = walker.next()) {
    std::string name = utf8_lossy(file->filename().native());
    auto day = parse_log_date(std::string_view(name).substr(0, name.size() - 4));
    // Age comes from the name, not from the file's times. On 2024-03-10 the log of 03-03 is
    // removed and that of 03-04 stays; a date in the future gives a negative age and is kept.
    if (day && *today - *day >= 7) {
      std::error_code ec;
      // A file that cannot be removed is passed over and the walk goes on.
      std::filesystem::remove(*file, ec);
    }
  }
}

}  // namespace skryer
