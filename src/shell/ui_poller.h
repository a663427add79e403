#pragma once
// Two background threads of the desktop shell. The UI poller, every 50 ms,
// tracks whether the game (or this program) is in front, hands the main
// thread what the local server queued for it and tells the overlay page where
// the cursor is. The page watcher reloads a page window when the developer
// copy of its page file changes.
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace skryer {
namespace platform {
class App;
}

inline constexpr int kUiPollMs = 50;
inline constexpr int kPageWatchMs = 700;
// A saved file may still be being written; the reload waits this long.
inline constexpr int kPageSettleMs = 200;

// What the poller remembers between cycles.
struct UiPollerState {
  std::optional<uint64_t> last_window;
  bool self_in_front = false;  // that window is one of this program's
  // The last window in front that was another program's.
  std::optional<uint64_t> last_other;
  bool window_in_front = false;  // in this cycle: none when it is gone
  int32_t last_x = INT32_MIN;    // the first position is always sent
  int32_t last_y = INT32_MIN;
};

// One cycle of the poller without its sleep: foreground, the overlay's place
// above it, release-clicks, page commands, cursor.
void ui_poll_once(platform::App& app, UiPollerState& state);

// A cursor coordinate in the window's pixels: (cursor − window corner) ÷
// scale, to the nearest whole number (halves away from zero), saturated to
// 32 bits; a non-number gives 0.
int32_t cursor_in_window(double cursor, int32_t corner, double scale);

// Starts the poller thread; it runs until the process ends.
void start_ui_poller(platform::App& app);

// A page file of the developer folder and the window that shows it.
struct PageWatch {
  std::filesystem::path file;
  std::string label;
};

// A file's modification time in nanoseconds since the Unix epoch; 0 when it
// cannot be read.
int64_t page_file_time(const std::filesystem::path& file);

// One look of the watcher: for each page in order whose file time differs
// from the remembered one, remember it, run `settle`, then reload the page's
// window when it exists.
void page_watch_once(const std::vector<PageWatch>& pages, std::vector<int64_t>& times,
                     const std::function<void()>& settle);

// Starts the watcher thread; it runs until the process ends.
void start_page_watcher(platform::App& app, std::vector<PageWatch> pages);

}  // namespace skryer
