#include "glib/main_thread.h"

#include <utility>

#include "glib/ptr.h"

namespace glib {

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

void post(GMainContext* context, std::function<void()> fn, int priority) {
  using Task = std::function<void()>;
  // One idle source per task: sources of equal priority are dispatched in
  // the order they were attached, and the destroy notify frees the task even
  // when its context goes away first.
  Source source{g_idle_source_new()};
  g_source_set_priority(source.get(), priority);
  g_source_set_callback(
      source.get(),
      [](gpointer data) -> gboolean {
        UserData<Task>::get(data)();
        return G_SOURCE_REMOVE;
      },
      UserData<Task>::make(std::move(fn)),
      &UserData<Task>::destroy);
  g_source_attach(source.get(), context);
}

void post_main(std::function<void()> fn, int priority) { post(nullptr, std::move(fn), priority); }

void run_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
  } else {
    post_main(std::move(fn));
  }
}

}  // namespace glib
