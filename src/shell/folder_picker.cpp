#include "shell/folder_picker.h"

#include <utility>

#include "glib/ptr.h"

namespace shell {

namespace {

// One open chooser. It holds the chooser while the user decides; the
// "response" handler owns it (freed with the handler), so a chooser that goes
// away without a response still answers, as a cancel.
struct Pick {
  glib::Object<GtkFileChooserNative> chooser;
  FolderPicked done;

  Pick(glib::Object<GtkFileChooserNative> c, FolderPicked d) : chooser(std::move(c)), done(std::move(d)) {}
  Pick(Pick&& other) noexcept : chooser(std::move(other.chooser)), done(std::exchange(other.done, nullptr)) {}
  Pick& operator=(Pick&&) = delete;
  ~Pick() { answer(std::nullopt); }

  void answer(std::optional<std::string> path) {
    if (!done) return;
    std::exchange(done, nullptr)(std::move(path));
  }
};

std::optional<std::string> chosen_path(GtkFileChooser* chooser) {
  glib::Object<GFile> file{gtk_file_chooser_get_file(chooser)};
  if (!file) return std::nullopt;
  glib::String path{g_file_get_path(file.get())};
  if (!path || !g_utf8_validate(path.get(), -1, nullptr)) return std::nullopt;
  return std::string(path.get());
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  Pick& pick = glib::UserData<Pick>::get(data);
  pick.answer(response == GTK_RESPONSE_ACCEPT ? chosen_path(GTK_FILE_CHOOSER(dialog)) : std::nullopt);
  // The chooser is done with: dropping the pick's reference frees it, and
  // with it this handler and the pick (GObject keeps it alive until the
  // emission ends).
  glib::Object<GtkFileChooserNative> finished = std::move(pick.chooser);
}

}  // namespace

void pick_folder(GtkWindow* parent, const std::string& title, FolderPicked done) {
  glib::Object<GtkFileChooserNative> chooser{
      gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr)};
  GtkFileChooserNative* c = chooser.get();
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(c), FALSE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(c), parent != nullptr);
  glib::connect(c, "response", G_CALLBACK(on_response), Pick{std::move(chooser), std::move(done)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(c));
}

}  // namespace shell
