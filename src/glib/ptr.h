// Owning handles for GLib, GObject, GTK and WebKit values, and callback data
// handed to GLib. Every reference the program takes is dropped by a
// destructor; every piece of callback data is freed by the destroy notify
// GLib calls when the signal handler, source or call holding it goes away,
// whether or not the callback ever ran.
//
//   glib::Object<GFile> file{gtk_file_chooser_get_file(chooser)};
//   glib::String path{g_file_get_path(file.get())};
//   glib::Error error;
//   g_app_info_launch_default_for_uri_finish(result, glib::out(error));
//   glib::connect(dialog, "response", G_CALLBACK(on_response), std::move(done));
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace glib {

// Releases a pointer with `Release`; the deleter of every alias below.
template <auto Release>
struct Deleter {
  template <class T>
  void operator()(T* p) const noexcept {
    Release(p);
  }
};

// A pointer owned through `Release` (for types without an alias here, e.g.
// glib::Ptr<WebKitApplicationInfo, webkit_application_info_unref>).
template <class T, auto Release>
using Ptr = std::unique_ptr<T, Deleter<Release>>;

template <class T>
using Object = Ptr<T, g_object_unref>;  // any GObject: widgets, WebKit objects, GFile, ...
using String = Ptr<gchar, g_free>;
using Strv = Ptr<gchar*, g_strfreev>;
using Error = Ptr<GError, g_error_free>;
using Bytes = Ptr<GBytes, g_bytes_unref>;
using Variant = Ptr<GVariant, g_variant_unref>;
using VariantIter = Ptr<GVariantIter, g_variant_iter_free>;
using MainContext = Ptr<GMainContext, g_main_context_unref>;
using MainLoop = Ptr<GMainLoop, g_main_loop_unref>;
using Source = Ptr<GSource, g_source_unref>;

// Takes ownership of a new object whose reference may be floating (widgets).
template <class T>
Object<T> sink(T* object) {
  return Object<T>(object ? static_cast<T*>(g_object_ref_sink(object)) : nullptr);
}

// A new reference to an object the caller does not own.
template <class T>
Object<T> ref(T* object) {
  return Object<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

// Lets a C out-parameter (GError**, gchar**, ...) fill an owning handle: the
// handle takes the value when the call's full expression ends.
template <class Owner>
class OutParam {
 public:
  using Raw = typename Owner::pointer;
  explicit OutParam(Owner& owner) : owner_(owner) {}
  ~OutParam() { owner_.reset(raw_); }
  OutParam(const OutParam&) = delete;
  OutParam& operator=(const OutParam&) = delete;
  operator Raw*() noexcept { return &raw_; }

 private:
  Owner& owner_;
  Raw raw_ = nullptr;
};

template <class Owner>
OutParam<Owner> out(Owner& owner) {
  return OutParam<Owner>(owner);
}

// Callback data of type T owned by GLib. make() is the only place it is
// allocated; destroy/destroy_closure are the notifies that free it.
template <class T>
struct UserData {
  static gpointer make(T value) { return new T(std::move(value)); }
  static T& get(gpointer data) { return *static_cast<T*>(data); }
  static void destroy(gpointer data) { delete static_cast<T*>(data); }
  static void destroy_closure(gpointer data, GClosure*) { destroy(data); }
  // For a GAsyncReadyCallback, which GIO calls exactly once (also when the
  // call fails or is cancelled): the callback takes its data back.
  static std::unique_ptr<T> take(gpointer data) { return std::unique_ptr<T>(static_cast<T*>(data)); }
};

// g_signal_connect_data with `data` owned by the handler: freed when the
// handler is disconnected or the instance is finalized.
template <class T>
gulong connect(gpointer instance, const char* signal, GCallback handler, T data) {
  return g_signal_connect_data(
      instance, signal, handler, UserData<T>::make(std::move(data)), &UserData<T>::destroy_closure, GConnectFlags{});
}

}  // namespace glib
