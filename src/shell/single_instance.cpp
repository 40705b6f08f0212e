#include "shell/single_instance.h"

#include <gio/gio.h>

#include "build_config.h"
#include "glib/ptr.h"

namespace shell {
namespace {

using SecondStart = std::function<void()>;

// The guard keeps the application's bus name for the whole process.
glib::Object<GApplication>& guard() {
  static glib::Object<GApplication> app;
  return app;
}

void on_activate(GApplication*, gpointer data) {
  if (SecondStart& fn = glib::UserData<SecondStart>::get(data)) fn();
}

}  // namespace

std::string bus_object_path(const std::string& name) {
  std::string path = "/";
  for (char c : name) path += c == '.' ? '/' : c == '-' ? '_' : c;
  return path;
}

InstanceRole claim_single_instance(std::function<void()> on_second_start) {
  // G_APPLICATION_DEFAULT_FLAGS: no file opening, no command-line forwarding,
  // and no actions of ours are added, so a peer can only ask for "activate".
  guard().reset(g_application_new(BRV_APP_ID, G_APPLICATION_DEFAULT_FLAGS));
  GApplication* app = guard().get();
  glib::connect(app, "activate", G_CALLBACK(on_activate), std::move(on_second_start));
  glib::Error error;
  if (!g_application_register(app, nullptr, glib::out(error))) {
    // The name could not be taken for another reason: run without the guard.
    return InstanceRole::Primary;
  }
  return g_application_get_is_remote(app) ? InstanceRole::Secondary : InstanceRole::Primary;
}

void hand_over_to_primary() {
  GDBusConnection* bus = guard() ? g_application_get_dbus_connection(guard().get()) : nullptr;
  if (bus == nullptr) return;
  GVariantBuilder platform;
  g_variant_builder_init(&platform, G_VARIANT_TYPE("a{sv}"));
  const std::string path = bus_object_path(BRV_APP_ID);
  glib::Variant reply{g_dbus_connection_call_sync(bus,
                                                  BRV_APP_ID,
                                                  path.c_str(),
                                                  "org.freedesktop.Application",
                                                  "Activate",
                                                  g_variant_new("(a{sv})", &platform),
                                                  nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE,
                                                  10000,
                                                  nullptr,
                                                  nullptr)};
}

}  // namespace shell
