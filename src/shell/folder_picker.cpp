#include "shell/folder_picker.h"

#include <memory>
#include <utility>

namespace shell {

namespace {

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<FolderPicked> done(static_cast<FolderPicked*>(data));
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
      if (gchar* p = g_file_get_path(file)) {
        if (g_utf8_validate(p, -1, nullptr)) path = std::string(p);
        g_free(p);
      }
      g_object_unref(file);
    }
  }
  // Drops the reference taken when the chooser was made; it is then freed.
  g_object_unref(dialog);
  (*done)(std::move(path));
}

}  // namespace

void pick_folder(GtkWindow* parent, const std::string& title, FolderPicked done) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), FALSE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), parent != nullptr);
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), new FolderPicked(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace shell
