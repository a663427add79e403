// The message box: a GtkMessageDialog on top of every window, with no owner.
#include <future>

#include "platform/linux/gtk_desktop.h"

namespace skryer::platform::gtk {
namespace {

// Builds a GTK dialog from a style, shows it, and turns GTK's response number into a
// MessageAnswer. On the main thread message_box runs the dialog and returns once it is answered.
// From another thread it posts the asynchronous form to the main loop and sleeps on a future that
// the response callback fulfils, so such a caller needs that loop running. Both routes share build
// and answer_of, which keeps their looks and answers the same.
constexpr int kRetry = 1;

GtkWidget* build(const std::string& title, const std::string& text, MessageStyle style) {
  GtkMessageType type = GTK_MESSAGE_OTHER;
  const char* icon = nullptr;
  switch (style.icon) {
    case MessageIcon::info:
      type = GTK_MESSAGE_INFO;
      icon = "dialog-information";
      break;
    case MessageIcon::warning:
      type = GTK_MESSAGE_WARNING;
      icon = "dialog-warning";
      break;
    case MessageIcon::error:
      type = GTK_MESSAGE_ERROR;
      icon = "dialog-error";
      break;
    case MessageIcon::question:
      type = GTK_MESSAGE_QUESTION;
      icon = "dialog-question";
      break;
    case MessageIcon::none:
      break;
  }
  // The yes/no/cancel and retry/cancel sets have no stock GtkButtonsType: they stay at
  // GTK_BUTTONS_NONE and get their buttons one by one below.
  GtkButtonsType buttons = GTK_BUTTONS_NONE;
  if (style.buttons == MessageButtons::ok) buttons = GTK_BUTTONS_OK;
  if (style.buttons == MessageButtons::ok_cancel) buttons = GTK_BUTTONS_OK_CANCEL;
  if (style.buttons == MessageButtons::yes_no) buttons = GTK_BUTTONS_YES_NO;
  // The text goes in as an argument of "%s", so a percent sign in it, as in "50% done", is shown
  // and not read as a format directive.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), type, buttons, "%s", text.c_str());
  // GTK 3 draws no image for the message type; the box's kind shows only
  // through an image of its own.
  if (icon) {
    GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
    gtk_widget_set_name(image, icon);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_show(image);
  }
  if (style.buttons == MessageButtons::yes_no_cancel) {
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Yes", GTK_RESPONSE_YES, "_No", GTK_RESPONSE_NO, "_Cancel",
                           GTK_RESPONSE_CANCEL, nullptr);
  }
  if (style.buttons == MessageButtons::retry_cancel) {
    // GTK's own response ids are negative, so the positive kRetry cannot be mistaken for one of
    // them in answer_of.
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Retry", kRetry, "_Cancel", GTK_RESPONSE_CANCEL, nullptr);
  }
  // The first button is the default one, as in a standard message box.
  int first = GTK_RESPONSE_OK;
  if (style.buttons == MessageButtons::yes_no || style.buttons == MessageButtons::yes_no_cancel)
    first = GTK_RESPONSE_YES;
  if (style.buttons == MessageButtons::retry_cancel) first = kRetry;
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), first);
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  return dialog;
}

// Closing the box without a button counts as its cancelling button, or as
// OK when OK is the only one.
MessageAnswer answer_of(int response, MessageButtons buttons) {
  switch (response) {
    case GTK_RESPONSE_OK:
      return MessageAnswer::ok;
    case GTK_RESPONSE_CANCEL:
      return MessageAnswer::cancel;
    case GTK_RESPONSE_YES:
      return MessageAnswer::yes;
    case GTK_RESPONSE_NO:
      return MessageAnswer::no;
    case kRetry:
      return MessageAnswer::retry;
    default:
      break;
  }
  if (buttons == MessageButtons::ok) return MessageAnswer::ok;
  // A yes/no box has no cancelling button: closing it gives GTK_RESPONSE_DELETE_EVENT (-4), which
  // becomes closed here, while the same -4 from a yes/no/cancel box falls through to cancel.
  if (buttons == MessageButtons::yes_no) return MessageAnswer::closed;
  return MessageAnswer::cancel;
}

// What an asynchronous box carries until its response; on_response takes ownership and frees it.
struct Pending {
  MessageButtons buttons;
  std::function<void(MessageAnswer)> done;
};

void on_response(GtkDialog* dialog, int response, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  MessageAnswer answer = answer_of(response, p->buttons);
  // The callback is moved out before its holder is deleted, and called last, when the box is
  // already gone.
  auto done = std::move(p->done);
  delete p;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  done(answer);
}

}  // namespace

// gtk_dialog_run spins a nested main loop and leaves the dialog for the caller to destroy. When
// this is called from a posted task, later tasks wait until the box closes, because GLib does not
// re-enter a source it is dispatching.
MessageAnswer run_message_box(const std::string& title, const std::string& text, MessageStyle style) {
  GtkWidget* dialog = build(title, text, style);
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return answer_of(response, style.buttons);
}

// Returns at once, so the main-thread queue keeps draining while the box is open.
void show_message_box_async(const std::string& title, const std::string& text, MessageStyle style,
                            std::function<void(MessageAnswer)> done) {
  GtkWidget* dialog = build(title, text, style);
  auto* pending = new Pending{style.buttons, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_widget_show_all(dialog);
}

MessageAnswer GtkDesktop::message_box(const std::string& title, const std::string& text, MessageStyle style) {
  // Waiting on the future here would block the very loop that has to deliver the answer.
  if (app_.on_main_thread()) return run_message_box(title, text, style);
  // Shared because std::function needs a copyable callable and std::promise can only be moved.
  auto promise = std::make_shared<std::promise<MessageAnswer>>();
  auto answer = promise->get_future();
  app_.post_main([title, text, style, promise] {
    show_message_box_async(title, text, style, [promise](MessageAnswer a) { promise->set_value(a); });
  });
  return answer.get();
}

}  // namespace skryer::platform::gtk
