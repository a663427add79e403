#pragma once
// The program's two windows: the overlay over the primary monitor and the
// settings card in the bottom-right corner of the work area; the hand-over
// from a second start; the message box.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"
#include "util/result.h"

namespace skryer {
namespace platform {
class App;
}

inline constexpr std::string_view kOverlayLabel = "overlay";
inline constexpr std::string_view kSettingsLabel = "settings";
inline constexpr std::string_view kOverlayUrl = "http://127.0.0.1:3939/";
inline constexpr std::string_view kSettingsUrl = "http://127.0.0.1:3939/settings";

// A settings window that closed itself is not opened again this soon.
inline constexpr int64_t kSettingsReopenMs = 400;
// How long a focus loss waits before it asks what is in front.
inline constexpr int kFocusLossWaitMs = 150;
// How often a focus loss that found our own window in front looks again.
inline constexpr int kFocusWatchMs = 50;
// How long a settings window asked to the front waits for the focus: another
// program that has kept it all that time has taken it, as from the window.
inline constexpr int kFocusRefusedMs = 2000;

// Builds the overlay window over the primary monitor, click-through. Main
// thread.
Result<void> create_overlay_window(platform::App& app);

// The overlay page finished loading: it gets everything pushed again, and
// is asked for the boxes it draws.
void on_overlay_page_load(platform::App& app);

// Opens the settings window, hidden until its page asks for a size, or
// brings the open one forward, for the user's action that asked for it (the
// window manager may keep a window from the focus without it). Main thread.
void open_settings_window(platform::App& app, const platform::UserAction& action = {});

// The page command `resize`: the card's size in CSS pixels with its margins,
// and the page's device pixel ratio. Places, sizes and shows the window.
// Main thread.
void fit_settings_window(platform::App& app, double w, double h, std::optional<double> dpr);

struct SettingsPlacement {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The page's ratio when it is finite and within 0.5..8, else the monitor's.
double settings_window_scale(std::optional<double> dpr, double monitor_scale);

// Where the window goes, in physical pixels, for a work area and a scale: the
// right edge 16·s beyond the work area's, the bottom 36·s below its bottom
// (the page's transparent margins), never more than 16·s above its top.
SettingsPlacement settings_window_placement(const platform::Rect& work_area, double s, double w, double h);

// The settings window's event listener. Main thread.
void on_settings_window_event(platform::App& app, platform::WindowEvent event);

// The focus-loss close of the settings window opened as `generation`: notes
// the instant and closes the window. Main thread.
void note_settings_closed(platform::App& app, uint64_t generation);

// A later start handed over its arguments and startup id: note an
// --updated-from version, then open the settings window for that start on the
// main thread. Any thread.
void on_second_instance(platform::App& app, const std::vector<std::string>& args, const std::string& cwd,
                        const std::string& startup_id);

// A message box with the caption "Skryer", on top of every window; blocks
// the calling thread until it is closed. Any thread.
platform::MessageAnswer show_message_box(const std::string& text, platform::MessageStyle style);

}  // namespace skryer
