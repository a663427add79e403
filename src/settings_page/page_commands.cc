/*
 * Carries out commands that arrive as JSON objects, finding the handler by the `cmd` name in a
 * table. Queued commands move to a hand-over list, and for each one a task is posted that takes
 * the oldest entry and runs it. When the program ends, finish_page_commands closes the queue,
 * empties the list and then the queue, and runs only the commands whose effect is saved. Handlers
 * read their arguments through Command, whose getters give nothing for a missing or wrongly typed
 * member.
 */
#include "settings_page/page_commands.h"

#include <functional>
#include <map>
#include <set>

#include "app/app_state.h"
#include "app/logs_folder.h"
#include "app/settings.h"
#include "http/server.h"
#include "journal/journal.h"
#include "online/account.h"
#include "online/base_url.h"
#include "online/report.h"
#include "online/update_check.h"
#include "online/update_install.h"
#include "platform/app.h"
#include "platform/desktop.h"
#include "platform/platform.h"
#include "rules/exchange.h"
#include "shell/hotkey_commands.h"
#include "shell/open_external.h"
#include "shell/overlay_shape.h"
#include "shell/pushes.h"
#include "shell/shell_hotkeys.h"
#include "shell/shell_windows.h"
#include "shell/tray.h"
#include "steam/game_connection.h"

namespace skryer {
namespace {

constexpr size_t kReportCommentChars = 2000;

struct Command {
  platform::App& app;
  // A reference into the command being handled, so a Command must not outlive the handler call.
  const Json& value;
  // True only when the command holds the boolean true under "on"; a missing or other value reads
  // as off.
  bool on = false;

  const Json* key(std::string_view name) const { return json::member(value, name); }
  std::optional<std::string> text(std::string_view name) const {
    const Json* v = key(name);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
  }
  std::optional<double> number(std::string_view name) const {
    const Json* v = key(name);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
  }
  std::optional<bool> boolean(std::string_view name) const {
    const Json* v = key(name);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
  }
};

// A settings change from the page, then the pages and the tray learn it.
void change_and_push(platform::App& app, const std::function<void(Settings&)>& change) {
  // The change comes first, so that the push and the new labels follow the changed settings.
  change_settings(app_state(app), change, Normalise::kYes);
  push_overlay_settings(app);
  relabel_tray_menu(app);
}

void cmd_lang(const Command& c) {
  auto lang = c.text("lang");
  // Another language is dropped before anything is changed or pushed.
  if (!lang || (*lang != "ru" && *lang != "en" && *lang != "zh")) return;
  change_and_push(c.app, [&](Settings& s) { s.lang = *lang; });
}

void cmd_show(const Command& c) {
  // The call below is a toggle, so without this test a request to show an overlay already shown
  // would hide it.
  if (c.on == app_state(c.app).visible.copy()) return;
  toggle_overlay_shown(c.app);
}

void cmd_edit(const Command& c) {
  // Editing needs the overlay to take the mouse, so click-through is the opposite of `on`.
  set_click_through(c.app, !c.on);
  platform::Desktop& d = platform::desktop();
  const std::string settings(kSettingsLabel);
  if (c.on && d.window_exists(settings)) (void)d.focus_window(settings);
}

void cmd_auto(const Command& c) {
  platform::Autostart& autostart = platform::current().autostart();
  (void)(c.on ? autostart.enable() : autostart.disable());
  // Done whether or not the switch succeeded, as its result is ignored.
  relabel_tray_menu(c.app);
}

void cmd_pair(const Command& c) {
  // The address is worked out under the settings lock, which is released before pairing starts.
  std::string base = app_state(c.app).settings.with([](Settings& s) { return online_base_url(s.online.server); });
  start_pairing(c.app, std::move(base), c.text("code").value_or(""));
}

void cmd_site(const Command& c) { open_site_in_browser(c.app); }

void cmd_link(const Command& c) { start_connect_dota_once(c.app); }

void cmd_quit(const Command& c) { c.app.quit(0); }

void cmd_close(const Command&) {
  platform::Desktop& d = platform::desktop();
  const std::string settings(kSettingsLabel);
  if (d.window_exists(settings)) (void)d.close_window(settings);
}

// The test inside the script makes this do nothing on a page that has not defined testChime.
void cmd_chime(const Command& c) { eval_in_overlay(c.app, "window.testChime && window.testChime()"); }

void cmd_layout(const Command& c) {
  // Each value is optional and a missing one leaves its setting alone, so the page may send just
  // what changed. A value of the wrong type counts as missing.
  auto side = c.text("side");
  auto scale = c.number("scale");
  auto top = c.number("top");
  auto volume = c.number("volume");
  auto peek_radius = c.number("peek_radius");
  auto sound = c.boolean("sound");
  auto peek = c.boolean("peek");
  auto only_in_game = c.boolean("only_in_game");
  // Only the types were checked above; the values go in as sent, and change_and_push asks
  // change_settings to normalise them.
  change_and_push(c.app, [&](Settings& s) {
    if (side) s.side = *side;
    if (scale) s.scale = *scale;
    if (top) s.top = *top;
    if (volume) s.volume = *volume;
    if (peek_radius) s.peek_radius = *peek_radius;
    if (sound) s.sound = *sound;
    if (peek) s.peek = *peek;
    if (only_in_game) s.only_in_game = *only_in_game;
  });
}

void cmd_hotkey(const Command& c) {
  auto name = c.text("name");
  auto keys = c.text("keys");
  if (name && keys) rebind_hotkey(c.app, *name, *keys);
}

void cmd_resize(const Command& c) {
  auto w = c.number("w");
  auto h = c.number("h");
  // Both sizes are required, while `dpr` is passed on as an optional and may be empty.
  if (w && h) fit_settings_window(c.app, *w, *h, c.number("dpr"));
}

void cmd_unlink(const Command& c) {
  log_info("signed out of the site");
  sign_out_site(c.app);
}

void cmd_editor(const Command&) { open_in_browser(std::string(kEditorAddress)); }

void cmd_reload(const Command& c) { eval_in_overlay(c.app, "location.reload()"); }

void cmd_logs_open(const Command&) {
  if (!journal_instance()) return;
  open_folder(logs_folder());
}

void cmd_report_send(const Command& c) { start_log_report(c.app, report_comment(c.text("comment").value_or(""))); }

void cmd_update_check(const Command& c) { start_update_check(c.app); }

void cmd_hotkey_enabled(const Command& c) {
  if (auto name = c.text("name")) set_hotkey_enabled(c.app, *name, c.on);
}

void cmd_update_install(const Command& c) { start_update_install(c.app); }

// The overlay page tells the boxes it draws.
void cmd_shape(const Command& c) {
  // Stands in as a JSON null when the command has no boxes; static, so that the reference passed
  // below has an object to refer to.
  static const Json kNone;
  const Json* boxes = c.key("boxes");
  set_overlay_boxes(c.app, boxes ? *boxes : kNone);
}

// Names ordered by length, then by their bytes.
struct ByLengthThenBytes {
  // So "show" comes before "close" although 's' follows 'c'; only names of equal length compare
  // their bytes.
  bool operator()(std::string_view a, std::string_view b) const {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  }
};

// The keys are views of string literals, which live as long as the program, so the table never
// holds a dangling name. It is built on the first call.
const std::map<std::string_view, void (*)(const Command&), ByLengthThenBytes>& commands() {
  static const std::map<std::string_view, void (*)(const Command&), ByLengthThenBytes> table = {
      {"lang", cmd_lang},
      {"show", cmd_show},
      {"edit", cmd_edit},
      {"auto", cmd_auto},
      {"pair", cmd_pair},
      {"site", cmd_site},
      {"link", cmd_link},
      {"quit", cmd_quit},
      {"close", cmd_close},
      {"chime", cmd_chime},
      {"shape", cmd_shape},
      {"layout", cmd_layout},
      {"hotkey", cmd_hotkey},
      {"resize", cmd_resize},
      {"unlink", cmd_unlink},
      {"editor", cmd_editor},
      {"reload", cmd_reload},
      {"logs_open", cmd_logs_open},
      {"report_send", cmd_report_send},
      {"update_check", cmd_update_check},
      {"hotkey_enabled", cmd_hotkey_enabled},
      {"update_install", cmd_update_install},
  };
  return table;
}

// The commands whose effect is saved: the end of the program carries them out.
bool changes_what_is_saved(const Json& command) {
  const Json* cmd = json::member(command, "cmd");
  if (!cmd || !cmd->is_string()) return false;
  // A new command that changes something saved has to be listed here as well as in the table, or
  // it is lost when the program ends before its task runs.
  static const std::set<std::string, std::less<>> saved = {"lang",           "layout", "hotkey",
                                                           "hotkey_enabled", "unlink", "auto"};
  return saved.count(cmd->get_ref<const std::string&>()) > 0;
}

bool is_space(unsigned char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v'; }

}  // namespace

std::string report_comment(std::string_view comment) {
  // Trimmed before counting, so blanks at the ends do not use up the limit. Only ASCII blanks are
  // removed.
  size_t start = 0, end = comment.size();
  while (start < end && is_space(static_cast<unsigned char>(comment[start]))) ++start;
  while (end > start && is_space(static_cast<unsigned char>(comment[end - 1]))) --end;
  std::string_view trimmed = comment.substr(start, end - start);
  size_t chars = 0, i = 0;
  // At the first byte of character 2001 `chars` is 2000 and the loop stops with `i` on that byte,
  // so the cut never falls inside a character. A shorter comment is kept whole.
  for (; i < trimmed.size(); ++i) {
    // A character starts at every byte that is not a UTF-8 continuation byte.
    if ((static_cast<unsigned char>(trimmed[i]) & 0xC0) != 0x80 && chars++ == kReportCommentChars) break;
  }
  return std::string(trimmed.substr(0, i));
}

// A command that is not an object, has no string `cmd` or names no handler is ignored without a
// message.
void handle_page_command(platform::App& app, const Json& command) {
  if (!command.is_object()) return;
  const Json* on = json::member(command, "on");
  const Json* cmd = json::member(command, "cmd");
  if (!cmd || !cmd->is_string()) return;
  auto it = commands().find(cmd->get_ref<const std::string&>());
  if (it == commands().end()) return;
  it->second(Command{app, command, on && on->is_boolean() && on->get<bool>()});
}

void hand_over_page_commands(platform::App& app, http::Server& server) {
  // Lock order: the queue, then the hand-over list; so the end never finds
  // a command in neither.
  size_t taken = server.page_commands.with([&](std::deque<Json>& q) {
    // Appended behind commands handed over earlier whose tasks have not run yet, which keeps the
    // order of arrival.
    server.page_commands_handed.with([&](std::deque<Json>& handed) {
      for (auto& command : q) handed.push_back(std::move(command));
    });
    // Empties the queue and counts the old one; its elements were moved from, but their number is
    // unchanged and gives the number of tasks to post.
    return std::exchange(q, {}).size();
  });
  platform::App* handle = &app;
  // A weak reference, so a waiting task does not keep the server alive and does nothing once it is
  // gone. `handle` is a plain pointer, so the app must outlive the tasks.
  std::weak_ptr<http::Server> record = server.weak_from_this();
  for (size_t i = 0; i < taken; ++i) {
    app.post_main([handle, record] {
      auto server = record.lock();
      if (!server) return;
      // Each task runs the oldest command handed over; the end may have taken it already.
      auto command = server->page_commands_handed.with([](std::deque<Json>& handed) -> std::optional<Json> {
        if (handed.empty()) return std::nullopt;
        Json next = std::move(handed.front());
        handed.pop_front();
        return next;
      });
      // Runs after the list's lock is released, so the handler does not hold it.
      if (command) handle_page_command(*handle, *command);
    });
  }
}

void finish_page_commands(platform::App& app) {
  auto server = app.managed<http::Server>();
  if (!server) return;
  std::deque<Json> left;
  server->page_commands.with([&](std::deque<Json>& q) {
    // Set under the queue's lock in the same step that empties it, so code that tests the flag
    // under that lock cannot add a command after the last sweep.
    server->page_commands_closed = true;
    // Commands handed over came before those still queued.
    left = server->page_commands_handed.with([](std::deque<Json>& handed) { return std::exchange(handed, {}); });
    for (auto& command : q) left.push_back(std::move(command));
    q.clear();
  });
  // Runs with both locks released. Commands such as "show" or "quit" are dropped here, having
  // nothing to save.
  for (const Json& command : left) {
    if (changes_what_is_saved(command)) handle_page_command(app, command);
  }
}

}  // namespace skryer
