#include <chrono>
#include <exception>

#include "journal/panic.h"
#include "platform/linux/gtk_desktop.h"

namespace skryer::platform::gtk {

int GtkApp::run(const std::function<void(RunEvent)>& on_event) {
  if (on_event) on_event(RunEvent::kReady);
  gtk_main();
  if (on_event) on_event(RunEvent::kExit);
  remove_tray_icon_file();
  std::lock_guard<std::mutex> g(mutex_);
  return exit_code_;
}

void GtkApp::quit(int code) {
  post_main([this, code] { quit_now(code); });
}

void GtkApp::quit_now(int code) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    exit_code_ = code;
  }
  if (gtk_main_level() > 0) gtk_main_quit();
}

void GtkApp::post_main(std::function<void()> task) {
  std::lock_guard<std::mutex> g(mutex_);
  queue_.push_back(std::move(task));
  if (!scheduled_) {
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkApp::drain, this, nullptr);
  }
}

// Runs the tasks that were queued when this pass began, for 50 ms at most;
// tasks they post and tasks left wait for the next pass, so GTK's own events
// and a quit signal are not starved behind a long queue.
gboolean GtkApp::drain(gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  size_t budget;
  {
    std::lock_guard<std::mutex> g(self->mutex_);
    budget = self->queue_.size();
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  for (; budget > 0 && std::chrono::steady_clock::now() < until; --budget) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> g(self->mutex_);
      if (self->queue_.empty()) break;
      task = std::move(self->queue_.front());
      self->queue_.pop_front();
    }
    run_thread_body("main-thread task", task);
  }
  std::lock_guard<std::mutex> g(self->mutex_);
  if (self->queue_.empty()) {
    self->scheduled_ = false;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace skryer::platform::gtk
