#include "shell/edit_focus.h"

#include <utility>

#include "app/app_state.h"
#include "shell/pushes.h"

namespace skryer {

void note_window_in_front(platform::App& app, uint64_t window, bool ours) {
  if (ours) return;
  app_state(app).keyboard_return.with([&](KeyboardReturn& k) { k.last_other = window; });
}

void begin_edit_focus(platform::App& app) {
  platform::Desktop& d = platform::desktop();
  auto front = d.foreground_window();
  bool ours = !front || d.foreground_is_self();
  app_state(app).keyboard_return.with([&](KeyboardReturn& k) { k.before_edit = ours ? k.last_other : front; });
  // Another program holding the bare Escape key leaves the page's own Escape.
  (void)d.register_hotkey(kEditEscape);
}

void end_edit_focus(platform::App& app) {
  platform::Desktop& d = platform::desktop();
  (void)d.unregister_hotkey(kEditEscape);
  auto target =
      app_state(app).keyboard_return.with([](KeyboardReturn& k) { return std::exchange(k.before_edit, std::nullopt); });
  if (!target) return;
  auto front = d.foreground_window();
  if (front == target) return;
  // A player who went on to another program during edit mode keeps it.
  if (front && !d.foreground_is_self()) return;
  (void)d.activate_window(*target);
}

bool on_edit_escape(platform::App& app, const platform::KeyCombo& combo) {
  if (!(combo == kEditEscape)) return false;
  if (!app_state(app).click_through.copy()) set_click_through(app, true);
  return true;
}

}  // namespace skryer
