#include <exception>

#include "journal/panic.h"
#include "platform/linux/gtk_desktop.h"

namespace skryer::platform::gtk {

int GtkApp::run(const std::function<void(RunEvent)>& on_event) {
  if (on_event) on_event(RunEvent::kReady);
  gtk_main();
  if (on_event) on_event(RunEvent::kExit);
  std::lock_guard<std::mutex> g(mutex_);
  return exit_code_;
}

void GtkApp::quit(int code) {
  post_main([this, code] {
    {
      std::lock_guard<std::mutex> g(mutex_);
      exit_code_ = code;
    }
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

void GtkApp::post_main(std::function<void()> task) {
  std::lock_guard<std::mutex> g(mutex_);
  queue_.push_back(std::move(task));
  if (!scheduled_) {
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkApp::drain, this, nullptr);
  }
}

// Runs the tasks that were queued when this pass began; tasks they post wait
// for the next pass, so GTK's own events are not starved.
gboolean GtkApp::drain(gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  size_t budget;
  {
    std::lock_guard<std::mutex> g(self->mutex_);
    budget = self->queue_.size();
  }
  for (; budget > 0; --budget) {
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
