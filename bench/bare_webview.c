/* A bare WebKitGTK window showing the program's embedded page under the same
 * scheme, for comparison in bench/startup.sh: no bridge, tray, services or
 * core, only what any web view window costs.
 *
 *   bare_webview <window title>
 */
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

#include "bench/page_files.h"

static void on_request(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  struct bench_file f;
  /* A request with no path is looked up as the root "/". */
  if (!bench_page_file(path ? path : "/", &f)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  /* g_bytes_new copies f.body, so freeing f at the end does not affect the stream, which reads
     from the copy. */
  GBytes* bytes = g_bytes_new(f.body, f.size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)f.size);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, f.mime);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (f.csp) soup_message_headers_append(headers, "Content-Security-Policy", f.csp);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
  bench_page_file_free(&f);
}

/* Closing the window ends the main loop; returning FALSE lets GTK go on with its default handling
   and destroy the window. */
static gboolean on_delete(GtkWidget* w, GdkEvent* e, gpointer data) {
  (void)w;
  (void)e;
  (void)data;
  gtk_main_quit();
  return FALSE;
}

int main(int argc, char** argv) {
  /* The same graphics defaults the program applies before start-up. */
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  /* The last argument 0 keeps any value already in the environment, so the caller can override
     each default. */
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  setenv("__NV_DISABLE_EXPLICIT_SYNC", "1", 0);
  setenv("GDK_BACKEND", "x11", 0);
  /* gtk_init_check fails when no display can be opened, and the process then exits with status 1. */
  if (!gtk_init_check(NULL, NULL)) return 1;

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "brv", on_request, NULL, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "brv");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "brv");

  GtkWidget* view = webkit_web_view_new_with_context(context);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  /* The first command-line argument becomes the window title when given. */
  gtk_window_set_title(GTK_WINDOW(window), argc > 1 ? argv[1] : "bare web view");
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 720);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "brv://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
