// The native folder chooser the page opens for its exports.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

namespace shell {

// Receives the chosen folder's path, or nullopt when the user cancelled.
using FolderPicked = std::function<void(std::optional<std::string> path)>;

// Main thread only. Shows the desktop's folder chooser (one folder, title
// `title`, modal to `parent` when given) and returns at once; `done` runs
// exactly once on the main thread (a chooser that goes away unanswered
// answers nullopt). A choice without a local path (a remote
// location) or whose path is not valid UTF-8 (it could not reach the page
// unchanged) answers nullopt, like a cancel.
void pick_folder(GtkWindow* parent, const std::string& title, FolderPicked done);

}  // namespace shell
