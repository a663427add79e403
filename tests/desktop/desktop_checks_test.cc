// The Linux desktop itself, on a real X display with a window manager (run
// by scripts/test.d/70-desktop.sh under Xvfb and openbox).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <gtk/gtk.h>

#include "journal/journal.h"
#include "platform/desktop.h"
#include "platform/linux/gtk_app.h"
#include "platform/linux/x11_connection.h"
#include "support/test_server.h"
#include "support/test_support.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace skryer {
namespace {

using namespace std::chrono_literals;

// Drives the desktop layer against a live X server, with one application object shared by all the
// tests. A test acts on the main thread, then calls run_until, which runs the event loop there
// while a watcher thread keeps posting the test's condition into it and ends the loop once it
// holds or time is up. Extra Xlib connections play the part of other programs, and xdotool types
// the keys. main sets this pointer before any test runs, and the object it points to stays owned
// by main. Tests that open windows close them again, since later tests use the same desktop.
platform::App* g_app = nullptr;

// Runs the event loop until `done` holds or `limit` passes; true when it held.
// The limit is generous: on two busy cores a first web view and the window
// manager's focus take seconds.
template <typename Pred>
bool run_until(Pred done, std::chrono::milliseconds limit = 60s) {
  std::atomic<bool> ok{false};
  // Started before the loop, because run() below keeps this thread until quit. Tasks posted early
  // wait in the queue.
  std::thread watch([&] {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(10ms);
      // Fresh flags for each look. The posted task writes into them by reference, so the watcher
      // must not leave the round before `asked` is set; `held` is written first, so it is final by
      // then.
      std::atomic<bool> held{false};
      std::atomic<bool> asked{false};
      // The condition is read on the main thread, where windows live.
      g_app->post_main([&] {
        held = done();
        asked = true;
      });
      while (!asked) std::this_thread::sleep_for(1ms);
      if (held) {
        ok = true;
        break;
      }
    }
    // Reached on success and on timeout alike; without it run() would not return. The deadline is
    // looked at only between rounds, so a condition that blocks can hold the loop beyond `limit`.
    g_app->quit(0);
  });
  g_app->run({});
  watch.join();
  return ok;
}

// Tries to grab a key combination as another client would and gives the X error code, 0 when the
// grab was granted. A granted grab stays until that connection closes.
int other_grab(Display* d, KeySym sym, unsigned int mods) {
  // Static because Xlib takes a plain function pointer, so the handler below cannot capture. It is
  // cleared on each call, or an earlier refusal would be reported again.
  static int last_error = 0;
  last_error = 0;
  auto old = XSetErrorHandler([](Display*, XErrorEvent* e) {
    last_error = e->error_code;
    return 0;
  });
  XGrabKey(d, XKeysymToKeycode(d, sym), mods, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
  // A grab has no reply; a refusal arrives later as an error event. Syncing brings it in while our
  // handler is still installed. Xlib's default handler would end the process.
  XSync(d, False);
  XSetErrorHandler(old);
  return last_error;
}

TEST(GtkLoop, posted_tasks_run_later_first_in_first_out_from_every_thread) {
  std::mutex m;
  std::vector<std::string> ran;
  auto note = [&](std::string s) {
    std::lock_guard<std::mutex> g(m);
    ran.push_back(std::move(s));
  };
  bool inline_run = false;
  g_app->post_main([&] {
    // Posted from the main thread itself: queued behind, never run inside.
    bool done = false;
    g_app->post_main([&] {
      done = true;
      note("m1");
    });
    inline_run = done;
    g_app->post_main([&] { note("m2"); });
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) g_app->post_main([&, t, i] { note(std::to_string(t) + ":" + std::to_string(i)); });
    });
  }
  for (auto& w : workers) w.join();
  ASSERT_TRUE(run_until([&] {
    std::lock_guard<std::mutex> g(m);
    // Two tasks from the main thread and 3 × 100 from the workers.
    return ran.size() == 302;
  }));
  EXPECT_FALSE(inline_run);
  // Order is promised per posting thread only, so entries of different threads may mix freely.
  // Each worker has its own counter: after "1:0" the next entry that starts with 1 must be "1:1".
  int next[3] = {0, 0, 0};
  int m_seen = 0;
  for (const auto& s : ran) {
    if (s[0] == 'm') {
      EXPECT_EQ(s, m_seen == 0 ? "m1" : "m2");
      ++m_seen;
      continue;
    }
    int t = s[0] - '0';
    EXPECT_EQ(s.substr(2), std::to_string(next[t]++));
  }
}

TEST(X11Hotkeys, refuses_combinations_another_program_or_this_one_holds) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  // The other client holds Ctrl+Shift+K first, so our registration of the same keys must be
  // refused.
  ASSERT_EQ(other_grab(other, XK_k, ControlMask | ShiftMask), 0);
  platform::Desktop& d = platform::desktop();
  auto taken = d.register_hotkey({true, true, false, "K"});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "сочетание занято другой программой");

  platform::KeyCombo j{true, true, false, "J"};
  ASSERT_TRUE(d.register_hotkey(j));
  // A repeat by the same program is refused as well, not taken as a success.
  EXPECT_FALSE(d.register_hotkey(j));
  // Held with Caps Lock too: another program cannot take that variant.
  EXPECT_EQ(other_grab(other, XK_j, ControlMask | ShiftMask | LockMask), BadAccess);

  std::mutex m;
  std::vector<bool> presses;
  d.set_hotkey_handler([&](const platform::KeyCombo& c, bool pressed) {
    if (c == j) {
      std::lock_guard<std::mutex> g(m);
      presses.push_back(pressed);
    }
  });
  // On a thread of its own, since std::system blocks until xdotool ends and the main thread has to
  // be in the event loop meanwhile.
  std::thread([] { std::system("xdotool key ctrl+shift+j"); }).detach();
  EXPECT_TRUE(run_until([&] {
    std::lock_guard<std::mutex> g(m);
    // One keystroke gives two calls, the press and then the release.
    return presses.size() >= 2;
  }));
  EXPECT_EQ(presses, (std::vector<bool>{true, false}));

  ASSERT_TRUE(d.unregister_hotkey(j));
  // The grab went with the registration, so the other client now gets the very combination.
  EXPECT_EQ(other_grab(other, XK_j, ControlMask | ShiftMask), 0);
  EXPECT_FALSE(d.register_hotkey({true, true, false, "NoSuchKey"}));
  // The handler refers to locals of this test and must be gone before they are.
  d.set_hotkey_handler(nullptr);
  XCloseDisplay(other);
}

TEST(X11Atoms, a_name_another_client_makes_later_is_found) {
  auto* conn = platform::gtk::thread_connection();
  ASSERT_NE(conn, nullptr);
  // Atoms outlive their clients, so the name is new for every run.
  const std::string name = "SKRYER_CHECK_" + std::to_string(::getpid());
  // This miss must not be remembered: the same connection has to find the name below, once
  // somebody has made it.
  EXPECT_EQ(conn->atom(name.c_str()), XCB_ATOM_NONE);
  // As a window manager that starts after the program makes its atoms.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  // False lets the call create the atom; True would only look for an existing one.
  auto made = static_cast<xcb_atom_t>(XInternAtom(other, name.c_str(), False));
  XCloseDisplay(other);
  ASSERT_NE(made, XCB_ATOM_NONE);
  EXPECT_EQ(conn->atom(name.c_str()), made);
  // Asked twice, so that an answer kept from the first find is checked too.
  EXPECT_EQ(conn->atom(name.c_str()), made);
}

TEST(WebView, scripts_from_several_threads_reach_the_page_in_call_order) {
  test::TempDir pages;
  test::write_text(pages.path() / "overlay.html",
                   "<!doctype html><script>window.seen = [];</script><body style='background:transparent'></body>");
  test::TempDir logs;
  // The page's report comes back through the journal, so the journal has to write into a folder
  // this test can read.
  journal_init(logs.path());
  http::ServerFolders folders;
  folders.dev_dir = pages.path();
  auto running = test::start_test_server(folders);

  platform::Desktop& d = platform::desktop();
  std::atomic<bool> loaded{false};
  platform::WindowOptions options;
  options.label = "order";
  options.url = "http://127.0.0.1:" + std::to_string(running.port) + "/";
  options.width = 200;
  options.height = 100;
  options.transparent = true;
  options.decorations = false;
  options.takes_focus = false;
  options.on_page_load = [&](const std::string&) { loaded = true; };
  ASSERT_TRUE(d.create_window(options));
  // The scripts need window.seen, which the page's own script creates.
  ASSERT_TRUE(run_until([&] { return loaded.load(); }));

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&d, t] {
      for (int i = 0; i < 50; ++i)
        d.eval_script("order", "window.seen.push('" + std::to_string(t) + ":" + std::to_string(i) + "')");
    });
  }
  // All 200 pushes are handed over before the two scripts below, so call order puts the failing
  // script and the report after them.
  for (auto& th : threads) th.join();
  d.eval_script("order", "throw new Error('a failing script is dropped')");
  // Sends the collected list to the server's log endpoint, from where it reaches the journal as a
  // line with "page order: " before the list.
  d.eval_script("order",
                "fetch('/log', {method: 'POST', headers: {'Content-Type': 'application/json'}, body: "
                "JSON.stringify({page: 'order', level: 'info', msg: window.seen.join(',')})})");
  std::string line;
  ASSERT_TRUE(run_until([&] {
    for (const auto& f : std::filesystem::directory_iterator(logs.path())) {
      std::string text = test::read_text(f.path());
      // The marker is 12 characters long: the list starts at `at` + 12 and runs to the end of the
      // line.
      auto at = text.find("page order: ");
      if (at != std::string::npos) line = text.substr(at + 12, text.find('\n', at) - at - 12);
    }
    return !line.empty();
  }));
  int next[4] = {0, 0, 0, 0};
  int count = 0;
  std::stringstream items(line);
  for (std::string item; std::getline(items, item, ',');) {
    int t = item[0] - '0';
    // Thread numbers have one digit, so the index starts at character 2: "3:17" belongs to thread
    // 3 and must come when next[3] is 17.
    EXPECT_EQ(item.substr(2), std::to_string(next[t]++));
    ++count;
  }
  EXPECT_EQ(count, 200);
  ASSERT_TRUE(d.close_window("order"));
  EXPECT_FALSE(d.window_exists("order"));
}

TEST(WebView, a_page_counts_as_loaded_from_its_load_hook_until_the_window_goes) {
  test::TempDir pages;
  test::write_text(pages.path() / "overlay.html", "<!doctype html><body style='background:transparent'></body>");
  http::ServerFolders folders;
  folders.dev_dir = pages.path();
  auto running = test::start_test_server(folders);

  platform::Desktop& d = platform::desktop();
  std::atomic<int> loads{0};
  std::atomic<bool> loaded_in_hook{false};
  platform::WindowOptions options;
  options.label = "loads";
  options.url = "http://127.0.0.1:" + std::to_string(running.port) + "/";
  options.width = 200;
  options.height = 100;
  options.decorations = false;
  options.takes_focus = false;
  options.on_page_load = [&](const std::string& label) {
    // Stored before the counter goes up, so whoever sees the new count also sees what this hook
    // found.
    loaded_in_hook = d.page_loaded(label);
    ++loads;
  };
  ASSERT_TRUE(d.create_window(options));
  EXPECT_FALSE(d.page_loaded("loads")) << "loaded before its page came";
  ASSERT_TRUE(run_until([&] { return loads.load() == 1; }));
  EXPECT_TRUE(loaded_in_hook.load());
  EXPECT_TRUE(d.page_loaded("loads"));
  // A reload runs the load hook a second time in the same window, which takes the count to 2.
  d.eval_script("loads", "location.reload()");
  ASSERT_TRUE(run_until([&] { return loads.load() == 2; }));
  EXPECT_TRUE(loaded_in_hook.load()) << "a reload's hook finds its page loaded";
  ASSERT_TRUE(d.close_window("loads"));
  EXPECT_FALSE(d.page_loaded("loads"));
}

TEST(Windows, a_window_closed_by_the_window_manager_reports_its_end) {
  platform::Desktop& d = platform::desktop();
  std::mutex m;
  std::vector<platform::WindowEvent> events;
  platform::WindowOptions options;
  options.label = "wm-close";
  options.url = "about:blank";
  options.title = "wm-close";
  options.width = 300;
  options.height = 200;
  options.on_event = [&](const std::string&, platform::WindowEvent e) {
    std::lock_guard<std::mutex> g(m);
    events.push_back(e);
  };
  ASSERT_TRUE(d.create_window(options));
  // Alt+F4 goes to the window with the focus, so the key may be sent only after the new window has
  // it.
  ASSERT_TRUE(run_until([&] {
    std::lock_guard<std::mutex> g(m);
    return !events.empty() && events.back() == platform::WindowEvent::focused;
  })) << "the new window never got the focus";
  // The window manager's own close key.
  std::thread([] { std::system("xdotool key alt+F4"); }).detach();
  ASSERT_TRUE(run_until([&] { return !d.window_exists("wm-close"); }));
  // Taken only after the loop has ended; held during run_until it would block the event handler,
  // which needs the same lock.
  std::lock_guard<std::mutex> g(m);
  EXPECT_EQ(events.back(), platform::WindowEvent::destroyed);
}

TEST(Monitors, worker_threads_see_the_main_threads_copy) {
  platform::Desktop& d = platform::desktop();
  auto main = d.primary_monitor();
  // Two things can be absent: the call may fail, or it may succeed with no monitor.
  ASSERT_TRUE(main && *main);
  EXPECT_EQ((*main)->frame.width, 1920);
  EXPECT_EQ((*main)->frame.height, 1080);
  EXPECT_EQ((*main)->scale, 1.0);
  std::optional<platform::Monitor> seen;
  // Joined at once, while the main thread runs no event loop. An answer that had to be fetched
  // from the main thread would never come.
  std::thread([&] {
    auto m = d.primary_monitor();
    if (m) seen = *m;
  }).join();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->work_area.width, (*main)->work_area.width);
  EXPECT_EQ(seen->work_area.height, (*main)->work_area.height);
}

// A plain window of another client, named as owned by `pid`.
Window owned_window(Display* x, unsigned long pid) {
  Window w = XCreateSimpleWindow(x, DefaultRootWindow(x), 100, 100, 300, 200, 0, 0, 0);
  // Xlib wants format 32 data as an array of longs, even where a long has 64 bits. The owner is
  // set before the window is mapped, so it is known when the window appears.
  XChangeProperty(x, w, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  XMapWindow(x, w);
  XSync(x, False);
  return w;
}

// What the root window names as the active window, or None when the property is missing, empty or
// of another type.
Window active_property(Display* x) {
  Atom type;
  int format;
  unsigned long n = 0, left = 0;
  unsigned char* data = nullptr;
  Window w = None;
  if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                         XA_WINDOW, &type, &format, &n, &left, &data) == Success &&
      data && n == 1)
    w = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
  // Xlib may allocate the buffer even when it holds no items, so it is freed whatever the count.
  if (data) XFree(data);
  return w;
}

TEST(Foreground, a_window_that_is_gone_is_none_and_another_owner_under_the_same_id_is_another_window) {
  platform::Desktop& d = platform::desktop();
  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  Window w = owned_window(x, 1000001);
  auto in_front = [&] {
    // The low 32 bits of the handle are the X window id; the bits above it may differ with the
    // owner, so they are masked off here.
    auto front = d.foreground_window();
    return front && (*front & 0xffffffffu) == w;
  };
  // Looks first, then asks for activation again in every round, until the window manager has
  // complied.
  ASSERT_TRUE(run_until([&] {
    if (in_front()) return true;
    (void)d.activate_window(w);
    return false;
  })) << "the window did not come to the front";
  auto first = d.foreground_window();

  // Another program's window under the same id: another handle, and the
  // owner is asked again.
  unsigned long other = 1000002;
  XChangeProperty(x, w, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&other), 1);
  // The desktop asks over another connection, so the server must have handled the change before
  // the next look.
  XSync(x, False);
  auto second = d.foreground_window();
  ASSERT_TRUE(second);
  EXPECT_EQ(*second & 0xffffffffu, w);
  EXPECT_NE(second, first);
  EXPECT_EQ(second, d.foreground_window());  // and stays the same while it is in front

  // Gone: openbox may keep naming it as the active window; it is no window.
  XDestroyWindow(x, w);
  XSync(x, False);
  auto after = d.foreground_window();
  // If the window manager still names the dead window, the answer must be none. If it has moved
  // on, another window may rightly be in front, and only the check below applies.
  if (active_property(x) == w) {
    EXPECT_FALSE(after);
  }
  EXPECT_FALSE(after && (*after & 0xffffffffu) == w);
  XCloseDisplay(x);
}

// The poller reads the cursor and the overlay's corner in one query: the
// corner is where the window really is, also away from the screen's corner.
TEST(Cursor, the_cursor_and_a_windows_corner_are_read_together_on_any_thread) {
  platform::Desktop& d = platform::desktop();
  platform::WindowOptions options;
  options.label = "corner";
  options.url = "about:blank";
  options.width = 300;
  options.height = 200;
  options.decorations = false;
  options.above_fullscreen = true;
  options.in_taskbar = false;
  options.takes_focus = false;
  ASSERT_TRUE(d.create_window(options));
  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  std::optional<platform::CursorAndCorner> at;
  // Move and warp are repeated in each look until both show. The numbers tell the frames apart: a
  // cursor measured from the window would read 60, 55 instead of 260, 175.
  bool placed = run_until([&] {
    (void)d.set_position("corner", 200, 120);
    XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, 260, 175);
    XSync(x, False);
    at = d.cursor_and_corner("corner");
    return at && at->corner == std::make_pair(200, 120) && at->cursor == std::make_pair(260.0, 175.0);
  });
  ASSERT_TRUE(placed) << (at ? "corner " + std::to_string(at->corner.first) + "," + std::to_string(at->corner.second) +
                                   " cursor " + std::to_string(at->cursor.first) + "," +
                                   std::to_string(at->cursor.second)
                             : std::string("no answer"));
  std::optional<platform::CursorAndCorner> from_worker;
  // Again the main thread only waits in join, so the worker has to get its answer without the
  // event loop.
  std::thread([&] { from_worker = d.cursor_and_corner("corner"); }).join();
  ASSERT_TRUE(from_worker);
  EXPECT_EQ(from_worker->corner, std::make_pair(200, 120));
  EXPECT_EQ(from_worker->cursor, std::make_pair(260.0, 175.0));
  EXPECT_FALSE(d.cursor_and_corner("no-such-window"));
  XCloseDisplay(x);
  ASSERT_TRUE(run_until([&] {
    (void)d.close_window("corner");
    return !d.window_exists("corner");
  }));
}

TEST(MessageBox, blocks_its_caller_counts_as_our_own_window_and_answers) {
  platform::Desktop& d = platform::desktop();
  std::atomic<bool> answered{false};
  std::atomic<bool> self_in_front{false};
  platform::MessageAnswer answer = platform::MessageAnswer::closed;
  // The box blocks its caller, so it is asked for on a worker while the main thread runs the loop
  // that draws it.
  std::thread caller([&] {
    answer = d.message_box("Skryer", "Проверка", {platform::MessageButtons::ok_cancel, platform::MessageIcon::info});
    answered = true;
  });
  std::thread keys([&] {
    for (auto end = std::chrono::steady_clock::now() + 60s; !answered && std::chrono::steady_clock::now() < end;) {
      // Return is sent only while a window of ours is in front; otherwise another window would get
      // it.
      if (d.foreground_is_self()) {
        self_in_front = true;
        // Again a second later if a box that was still coming up missed it.
        std::system("xdotool key Return");
        std::this_thread::sleep_for(1s);
        continue;
      }
      std::this_thread::sleep_for(25ms);
    }
  });
  // A failed ASSERT would return here with both threads still joinable, and destroying such a
  // thread ends the process.
  EXPECT_TRUE(run_until([&] { return answered.load(); }));
  keys.join();
  if (!answered) {
    // Leave no blocked thread behind.
    std::system("xdotool key Escape");
    run_until([&] { return answered.load(); });
  }
  caller.join();
  EXPECT_TRUE(self_in_front);
  EXPECT_EQ(answer, platform::MessageAnswer::ok);
}

// The box on the screen, shown and with an image of the given icon name; or
// none. Main thread.
GtkWidget* shown_box_with_icon(const char* icon) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it; it = it->next) {
    auto* w = GTK_WIDGET(it->data);
    // Skips dialogs that exist but are not on the screen.
    if (!GTK_IS_MESSAGE_DIALOG(w) || !gtk_widget_get_mapped(w)) continue;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* image = gtk_message_dialog_get_image(GTK_MESSAGE_DIALOG(w));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!image || !GTK_IS_IMAGE(image) || !gtk_widget_get_mapped(image)) continue;
    const gchar* name = nullptr;
    gtk_image_get_icon_name(GTK_IMAGE(image), &name, nullptr);
    if (name && std::string(name) == icon) found = w;
  }
  // Frees the list only; the windows in it belong to GTK.
  g_list_free(windows);
  return found;
}

TEST(MessageBox, shows_the_themed_icon_of_its_kind) {
  struct Case {
    platform::MessageIcon icon;
    const char* name;
  };
  const Case cases[] = {{platform::MessageIcon::info, "dialog-information"},
                        {platform::MessageIcon::warning, "dialog-warning"},
                        {platform::MessageIcon::question, "dialog-question"},
                        {platform::MessageIcon::error, "dialog-error"}};
  platform::Desktop& d = platform::desktop();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> answered{false};
    std::thread caller([&] {
      d.message_box("Skryer", "Проверка", {platform::MessageButtons::ok, c.icon});
      answered = true;
    });
    // The condition runs on the main thread, so it may touch GTK widgets. It answers the box in
    // the same look that finds the icon, with no need for keyboard focus.
    bool seen = run_until([&] {
      GtkWidget* box = shown_box_with_icon(c.name);
      if (box) gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
      return box != nullptr;
    });
    EXPECT_TRUE(seen);
    // A box with a wrong or missing icon was not answered above; Return closes it, so that the
    // caller can be joined.
    if (!seen) std::system("xdotool key Return");
    EXPECT_TRUE(run_until([&] { return answered.load(); }));
    caller.join();
  }
}

}  // namespace
}  // namespace skryer

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  auto app = skryer::platform::make_gtk_app();
  // Without a display the run ends here with a message, before any test could use the null
  // pointer.
  if (!app) {
    std::fprintf(stderr, "no desktop: %s\n", app.error().c_str());
    return 1;
  }
  skryer::g_app = app->get();
  return RUN_ALL_TESTS();
}
