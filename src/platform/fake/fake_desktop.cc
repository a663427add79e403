/*
 * Plays the part of a window system in memory: windows live in a map by label, and requests change
 * that map, add to a text log or bump counters that tests read back. One mutex guards the private
 * state, and the getters hand out copies taken under it. Listeners and hooks are copied under the
 * lock and called after it is released, so they may call back into the desktop. Requests that need
 * a window fail, or do nothing, when the label is unknown.
 */
#include "platform/fake/fake_desktop.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace skryer::platform {

// ---- desktop ----

namespace {
Error missing(const std::string& label) { return make_error("нет окна " + label); }
}  // namespace

// The caller must already hold mutex_, which is not recursive, so locking it here would deadlock.
void FakeDesktop::note(std::string call) { calls_.push_back(std::move(call)); }

Result<void> FakeDesktop::create_window(WindowOptions options) {
  std::lock_guard<std::mutex> g(mutex_);
  // Noted before the checks, here and in the other requests that note themselves, so a refused
  // request shows in calls() too.
  note("create " + options.label);
  if (fail_create) return make_error("окно не создано");
  if (windows_.count(options.label)) return make_error("окно уже есть");
  FakeWindow w;
  w.visible = options.visible;
  w.page_loaded = pages_load_at_once;
  // The label is copied out first because the options, which hold it, are moved into the window
  // before the map is indexed.
  std::string label = options.label;
  w.options = std::move(options);
  windows_[label] = std::move(w);
  return {};
}

bool FakeDesktop::window_exists(const std::string& label) {
  std::lock_guard<std::mutex> g(mutex_);
  return windows_.count(label) > 0;
}

Result<void> FakeDesktop::focus_window(const std::string& label) {
  std::lock_guard<std::mutex> g(mutex_);
  note("focus " + label);
  auto it = windows_.find(label);
  if (it == windows_.end()) return missing(label);
  ++it->second.focus_requests;
  return {};
}

Result<void> FakeDesktop::present_window(const std::string& label, const UserAction& action) {
  std::lock_guard<std::mutex> g(mutex_);
  note("present " + label);
  auto it = windows_.find(label);
  if (it == windows_.end()) return missing(label);
  // Recorded only once the window is found, so presents() can be shorter than the "present" lines
  // in calls().
  presents_.push_back(action);
  it->second.visible = true;
  ++it->second.focus_requests;
  return {};
}

std::vector<UserAction> FakeDesktop::presents() {
  std::lock_guard<std::mutex> g(mutex_);
  return presents_;
}

// The lock covers only the note and the check. It must be gone before destroy, which takes the
// same mutex and then runs the window's listener.
Result<void> FakeDesktop::close_window(const std::string& label) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    note("close " + label);
    if (!windows_.count(label)) return missing(label);
  }
  destroy(label);
  return {};
}

void FakeDesktop::destroy(const std::string& label) {
  std::function<void(const std::string&, WindowEvent)> on_event;
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    // Copied before the erase, which destroys the options and the listener in them.
    on_event = it->second.options.on_event;
    windows_.erase(it);
  }
  // By now the label is free: a listener that asks window_exists gets false, and one that creates
  // a window with the same label succeeds.
  if (on_event) on_event(label, WindowEvent::destroyed);
}

Result<bool> FakeDesktop::window_visible(const std::string& label) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return missing(label);
  return it->second.visible;
}

Result<void> FakeDesktop::show_window(const std::string& label) {
  std::lock_guard<std::mutex> g(mutex_);
  note("show " + label);
  auto it = windows_.find(label);
  if (it == windows_.end()) return missing(label);
  it->second.visible = true;
  return {};
}

// The size is written to the call log and nowhere else, so tests check the text, such as "size
// main 800x600 logical".
Result<void> FakeDesktop::set_inner_size(const std::string& label, int64_t width, int64_t height, bool physical) {
  std::lock_guard<std::mutex> g(mutex_);
  note(fmt::format("size {} {}x{} {}", label, width, height, physical ? "physical" : "logical"));
  if (!windows_.count(label)) return missing(label);
  return {};
}

Result<void> FakeDesktop::set_position(const std::string& label, int32_t x, int32_t y) {
  std::lock_guard<std::mutex> g(mutex_);
  note(fmt::format("position {} {},{}", label, x, y));
  if (!windows_.count(label)) return missing(label);
  return {};
}

Result<void> FakeDesktop::move_resize_quietly(const std::string& label, const Rect& r) {
  std::lock_guard<std::mutex> g(mutex_);
  note(fmt::format("move_resize {} {},{} {}x{}", label, r.x, r.y, r.width, r.height));
  if (!windows_.count(label)) return missing(label);
  // The unknown label is reported first; the set failure applies only to a window that exists.
  if (fail_move_resize) return make_error("не вышло");
  return {};
}

// A script for an unknown label is dropped without an error. Stored scripts are kept apart from
// the windows, so destroying a window does not lose them.
void FakeDesktop::eval_script(const std::string& label, std::string script) {
  std::lock_guard<std::mutex> g(mutex_);
  if (!windows_.count(label)) return;
  scripts_[label].push_back(std::move(script));
}

Result<void> FakeDesktop::set_click_through(const std::string& label, bool on) {
  std::lock_guard<std::mutex> g(mutex_);
  note(fmt::format("click_through {} {}", label, on ? "on" : "off"));
  auto it = windows_.find(label);
  if (it == windows_.end()) return missing(label);
  // The failure comes before the assignment, so a refused change leaves the earlier click-through
  // state in place.
  if (fail_click_through) return make_error("не вышло");
  it->second.click_through = on;
  return {};
}

Result<void> FakeDesktop::set_window_shape(const std::string& label, const std::optional<std::vector<Rect>>& boxes) {
  std::lock_guard<std::mutex> g(mutex_);
  // No value and an empty list are different requests: the first is noted as "shape main whole",
  // the second as "shape main 0 boxes".
  note(boxes ? fmt::format("shape {} {} boxes", label, boxes->size()) : fmt::format("shape {} whole", label));
  auto it = windows_.find(label);
  if (it == windows_.end()) return missing(label);
  it->second.shape = boxes;
  return {};
}

bool FakeDesktop::screen_composited() {
  std::lock_guard<std::mutex> g(mutex_);
  return composited_;
}

void FakeDesktop::set_composited_handler(std::function<void(bool)> handler) {
  std::lock_guard<std::mutex> g(mutex_);
  composited_handler_ = std::move(handler);
}

// The handler runs on each call, even when the value is the same as before.
void FakeDesktop::set_composited(bool on) {
  std::function<void(bool)> handler;
  {
    std::lock_guard<std::mutex> g(mutex_);
    composited_ = on;
    handler = composited_handler_;
  }
  if (handler) handler(on);
}

// Leaves no line in the call log; tests read the counters instead. A lowering also stores
// keep_over, even when it holds nothing, so kept_over() has exactly one entry for each counted
// lowering.
Result<void> FakeDesktop::stack_by_foreground(const std::string& label, bool above, uint64_t,
                                              std::optional<uint64_t> keep_over) {
  std::lock_guard<std::mutex> g(mutex_);
  if (!windows_.count(label)) return missing(label);
  ++(above ? raises_ : lowerings_);
  if (!above) kept_over_.push_back(keep_over);
  return {};
}

std::vector<std::optional<uint64_t>> FakeDesktop::kept_over() {
  std::lock_guard<std::mutex> g(mutex_);
  return kept_over_;
}

// Any id is accepted, since these numbers are not tied to the windows in the map. The image path
// stays as set_foreground left it.
Result<void> FakeDesktop::activate_window(uint64_t window) {
  std::lock_guard<std::mutex> g(mutex_);
  note(fmt::format("activate {}", window));
  activations_.push_back(window);
  foreground_ = window;
  return {};
}

int FakeDesktop::raises() {
  std::lock_guard<std::mutex> g(mutex_);
  return raises_;
}

int FakeDesktop::lowerings() {
  std::lock_guard<std::mutex> g(mutex_);
  return lowerings_;
}

std::vector<uint64_t> FakeDesktop::activations() {
  std::lock_guard<std::mutex> g(mutex_);
  return activations_;
}

Result<std::optional<Monitor>> FakeDesktop::primary_monitor() {
  std::lock_guard<std::mutex> g(mutex_);
  if (fail_primary) return make_error("нет сведений о мониторах");
  // An unset monitor is a success that holds nothing, which callers must tell apart from the error
  // above.
  return primary;
}

Result<std::optional<Monitor>> FakeDesktop::window_monitor(const std::string& label) {
  std::lock_guard<std::mutex> g(mutex_);
  // An unknown label and the set failure give the same error, so a caller cannot tell them apart.
  if (fail_window_monitor || !windows_.count(label)) return make_error("монитор окна неизвестен");
  return window_screen;
}

// Returns at once without waiting for anyone. The answer is not used up: later boxes get it too
// until a test changes it.
MessageAnswer FakeDesktop::message_box(const std::string& title, const std::string& text, MessageStyle style) {
  std::lock_guard<std::mutex> g(mutex_);
  boxes_.push_back(title + ": " + text);
  box_styles_.push_back(style);
  return next_answer;
}

// A second call fails while a tray exists, and nothing here removes one. Both checks come before
// any item is stored, so a failed call leaves the item lists untouched.
Result<std::vector<uint64_t>> FakeDesktop::build_tray(TrayOptions options) {
  std::lock_guard<std::mutex> g(mutex_);
  if (fail_tray) return make_error("значок не создан");
  if (tray_) return make_error("значок уже есть");
  std::vector<uint64_t> handles;
  for (const auto& e : options.menu) {
    // Entries without an id get no handle and take no number: a menu of "open", an entry without
    // id, then "quit" gives handles 1 and 2.
    if (e.id.empty()) continue;
    tray_texts_[e.id] = e.text;
    tray_ids_.push_back(e.id);
    // The size after the push is the item's index plus one, so 0 is never a valid handle.
    handles.push_back(tray_ids_.size());
  }
  tray_ = std::move(options);
  return handles;
}

Result<void> FakeDesktop::set_tray_item_text(uint64_t item, const std::string& text) {
  std::lock_guard<std::mutex> g(mutex_);
  // Handles run from 1 to the number of items; without the check for 0, the subtraction below
  // would wrap around.
  if (item == 0 || item > tray_ids_.size()) return make_error("нет пункта");
  tray_texts_[tray_ids_[item - 1]] = text;
  return {};
}

Result<void> FakeDesktop::register_hotkey(const KeyCombo& combo) {
  std::lock_guard<std::mutex> g(mutex_);
  // A combination this desktop already holds is refused with the same error as one in the taken
  // list, so registering twice fails until it is unregistered.
  if (std::find(taken.begin(), taken.end(), combo) != taken.end() ||
      std::find(hotkeys_.begin(), hotkeys_.end(), combo) != hotkeys_.end())
    return make_error("сочетание занято другой программой");
  hotkeys_.push_back(combo);
  return {};
}

Result<void> FakeDesktop::unregister_hotkey(const KeyCombo& combo) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = std::find(hotkeys_.begin(), hotkeys_.end(), combo);
  if (it == hotkeys_.end()) return make_error("сочетание не зарегистрировано");
  hotkeys_.erase(it);
  return {};
}

void FakeDesktop::set_hotkey_handler(std::function<void(const KeyCombo&, bool)> handler) {
  std::lock_guard<std::mutex> g(mutex_);
  hotkey_handler_ = std::move(handler);
}

std::vector<std::string> FakeDesktop::calls() {
  std::lock_guard<std::mutex> g(mutex_);
  return calls_;
}

void FakeDesktop::clear_calls() {
  std::lock_guard<std::mutex> g(mutex_);
  calls_.clear();
}

std::vector<std::string> FakeDesktop::scripts(const std::string& label) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = scripts_.find(label);
  // A label that never got a script gives an empty list, not an error.
  return it == scripts_.end() ? std::vector<std::string>{} : it->second;
}

void FakeDesktop::clear_scripts() {
  std::lock_guard<std::mutex> g(mutex_);
  scripts_.clear();
}

// Returns a snapshot: later changes to the window do not show in it, and changing it does not
// affect the window.
std::optional<FakeWindow> FakeDesktop::window(const std::string& label) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

void FakeDesktop::finish_load(const std::string& label) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    // Set before the hook runs, so a hook that asks page_loaded already gets true.
    it->second.page_loaded = true;
    hook = it->second.options.on_page_load;
  }
  if (hook) hook(label);
}

// Runs no hook, and an unknown label is ignored.
void FakeDesktop::start_load(const std::string& label) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = windows_.find(label);
  if (it != windows_.end()) it->second.page_loaded = false;
}

bool FakeDesktop::page_loaded(const std::string& label) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = windows_.find(label);
  return it != windows_.end() && it->second.page_loaded;
}

// Only passes the event on and leaves the window's state alone. Sending destroyed this way keeps
// the window in the map; destroy removes it as well.
void FakeDesktop::send_event(const std::string& label, WindowEvent event) {
  std::function<void(const std::string&, WindowEvent)> on_event;
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    on_event = it->second.options.on_event;
  }
  if (on_event) on_event(label, event);
}

std::optional<TrayOptions> FakeDesktop::tray() {
  std::lock_guard<std::mutex> g(mutex_);
  return tray_;
}

std::map<std::string, std::string> FakeDesktop::tray_texts() {
  std::lock_guard<std::mutex> g(mutex_);
  return tray_texts_;
}

std::vector<KeyCombo> FakeDesktop::hotkeys() {
  std::lock_guard<std::mutex> g(mutex_);
  return hotkeys_;
}

std::vector<std::string> FakeDesktop::message_boxes() {
  std::lock_guard<std::mutex> g(mutex_);
  return boxes_;
}

std::vector<MessageStyle> FakeDesktop::message_styles() {
  std::lock_guard<std::mutex> g(mutex_);
  return box_styles_;
}

std::optional<uint64_t> FakeDesktop::foreground_window() {
  std::lock_guard<std::mutex> g(mutex_);
  return foreground_;
}

std::optional<std::string> FakeDesktop::foreground_image_path() {
  std::lock_guard<std::mutex> g(mutex_);
  // Counted even when no window is in front, because the count is of questions asked, not of
  // answers given.
  ++image_queries_;
  return foreground_ ? foreground_image_ : std::nullopt;
}

std::optional<CursorAndCorner> FakeDesktop::cursor_and_corner(const std::string& label) {
  std::lock_guard<std::mutex> g(mutex_);
  // The cursor and the corner are shared by all windows; the label only has to exist. If either is
  // unset there is no answer at all, never half of one.
  if (!windows_.count(label) || !cursor_ || !corner_) return std::nullopt;
  return CursorAndCorner{*cursor_, *corner_};
}

std::optional<double> FakeDesktop::window_scale(const std::string& label) {
  std::lock_guard<std::mutex> g(mutex_);
  if (!windows_.count(label)) return std::nullopt;
  return scale_;
}

// Both values change under one lock, so no reader sees the new window with the old path. A path
// given without a window is stored but not reported.
void FakeDesktop::set_foreground(std::optional<uint64_t> window, std::optional<std::string> image_path) {
  std::lock_guard<std::mutex> g(mutex_);
  foreground_ = window;
  foreground_image_ = std::move(image_path);
}

void FakeDesktop::set_cursor(std::optional<std::pair<double, double>> at) {
  std::lock_guard<std::mutex> g(mutex_);
  cursor_ = at;
}

void FakeDesktop::set_window_place(std::optional<std::pair<int32_t, int32_t>> corner, std::optional<double> scale) {
  std::lock_guard<std::mutex> g(mutex_);
  corner_ = corner;
  scale_ = scale;
}

int FakeDesktop::image_queries() {
  std::lock_guard<std::mutex> g(mutex_);
  return image_queries_;
}

}  // namespace skryer::platform
