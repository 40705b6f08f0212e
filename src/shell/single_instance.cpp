#include "shell/single_instance.h"

#include <gio/gio.h>

#include "build_config.h"

namespace shell {
namespace {

GApplication* g_app = nullptr;

void on_activate(GApplication*, gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  if (*fn) (*fn)();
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
  g_app = g_application_new(BRV_APP_ID, G_APPLICATION_DEFAULT_FLAGS);
  auto* callback = new std::function<void()>(std::move(on_second_start));  // lives as long as the process
  g_signal_connect(g_app, "activate", G_CALLBACK(on_activate), callback);
  GError* error = nullptr;
  if (!g_application_register(g_app, nullptr, &error)) {
    // The name could not be taken for another reason: run without the guard.
    if (error) g_error_free(error);
    return InstanceRole::Primary;
  }
  return g_application_get_is_remote(g_app) ? InstanceRole::Secondary : InstanceRole::Primary;
}

void hand_over_to_primary() {
  GDBusConnection* bus = g_app ? g_application_get_dbus_connection(g_app) : nullptr;
  if (bus == nullptr) return;
  GVariantBuilder platform;
  g_variant_builder_init(&platform, G_VARIANT_TYPE("a{sv}"));
  const std::string path = bus_object_path(BRV_APP_ID);
  GVariant* reply = g_dbus_connection_call_sync(bus, BRV_APP_ID, path.c_str(), "org.freedesktop.Application",
                                                "Activate", g_variant_new("(a{sv})", &platform), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

}  // namespace shell
