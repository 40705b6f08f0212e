// The one way work reaches the main thread (the thread that runs the default
// main context's loop: the GTK loop in the program).
//
//   glib::post_main([this, text = std::move(text)] { set_title(text); });
#pragma once

#include <glib.h>

#include <functional>

namespace glib {

// True on the thread that owns the default main context (the main thread
// while its loop runs).
bool on_main_thread();

// Queues `fn` to run once on the thread iterating `context` (null: the
// default main context) and returns at once; callable from any thread. Work
// posted to one context with one priority runs in posting order. `fn` is
// destroyed after it ran, or with the context when it never runs.
void post(GMainContext* context, std::function<void()> fn, int priority = G_PRIORITY_DEFAULT);

// post() to the main thread.
void post_main(std::function<void()> fn, int priority = G_PRIORITY_DEFAULT);

// Runs `fn` at once on the main thread, else post_main(fn).
void run_main(std::function<void()> fn);

}  // namespace glib
