/* Looks at and closes top-level X11 windows for the end-to-end test.
 *
 *   x11_window state <which>   prints "mapped", "unmapped" or "absent"
 *   x11_window close <which>   asks the window to close (WM_DELETE_WINDOW),
 *                              as a window manager's close button does
 *   x11_window title <which>   prints the window's title ("" when absent)
 *   x11_window icons <which>   prints the sizes in its _NET_WM_ICON, e.g.
 *                              "16x16 32x32", or "none"
 *   x11_window list            one line per top-level window:
 *                              id, class, role, map state, title (tab-separated)
 *
 * <which> is "id:<window id>" (as `list` prints it), "role:<role>"
 * (WM_WINDOW_ROLE, the program's window label), "class:<name>" (either part
 * of WM_CLASS), or a title (older scenarios).
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The window's title (UTF-8 _NET_WM_NAME, else WM_NAME), or NULL; free() it. */
static char* window_title(Display* d, Window w) {
  Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = NULL;
  if (XGetWindowProperty(d, w, net_wm_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success &&
      data != NULL) {
    char* t = strdup((const char*)data);
    XFree(data);
    return t;
  }
  char* name = NULL;
  if (XFetchName(d, w, &name) && name != NULL) {
    char* t = strdup(name);
    XFree(name);
    return t;
  }
  return NULL;
}

/* A STRING property, or NULL; free() it. */
static char* string_property(Display* d, Window w, const char* atom) {
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = NULL;
  if (XGetWindowProperty(
          d, w, XInternAtom(d, atom, False), 0, 1024, False, XA_STRING, &type, &format, &n, &after, &data) != Success ||
      data == NULL) {
    return NULL;
  }
  char* s = strdup((const char*)data);
  XFree(data);
  return s;
}

static int matches(Display* d, Window w, const char* which) {
  int match = 0;
  if (strncmp(which, "id:", 3) == 0) {
    match = w == (Window)strtoul(which + 3, NULL, 0);
  } else if (strncmp(which, "role:", 5) == 0) {
    char* role = string_property(d, w, "WM_WINDOW_ROLE");
    match = role != NULL && strcmp(role, which + 5) == 0;
    free(role);
  } else if (strncmp(which, "class:", 6) == 0) {
    XClassHint hint = {NULL, NULL};
    if (XGetClassHint(d, w, &hint)) {
      match = (hint.res_name && strcmp(hint.res_name, which + 6) == 0) ||
              (hint.res_class && strcmp(hint.res_class, which + 6) == 0);
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
  } else {
    char* title = window_title(d, w);
    match = title != NULL && strcmp(title, which) == 0;
    free(title);
  }
  return match;
}

static int is_mapped(Display* d, Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

static Window find_window(Display* d, const char* which) {
  Window root = DefaultRootWindow(d), parent, *children = NULL;
  unsigned int count = 0;
  Window found = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    if (matches(d, children[i], which)) found = children[i];
  }
  if (children) XFree(children);
  return found;
}

static void print_icons(Display* d, Window w) {
  Atom type;
  int format;
  unsigned long n = 0, after;
  unsigned char* data = NULL;
  int printed = 0;
  if (XGetWindowProperty(d,
                         w,
                         XInternAtom(d, "_NET_WM_ICON", False),
                         0,
                         16L * 1024 * 1024,
                         False,
                         XA_CARDINAL,
                         &type,
                         &format,
                         &n,
                         &after,
                         &data) == Success &&
      data != NULL && format == 32) {
    /* 32-bit properties come back as longs: width, height, then pixels. */
    const long* v = (const long*)data;
    unsigned long i = 0;
    while (i + 2 <= n) {
      const unsigned long width = (unsigned long)v[i], height = (unsigned long)v[i + 1];
      if (width == 0 || height == 0 || i + 2 + width * height > n) break;
      printf("%s%lux%lu", printed ? " " : "", width, height);
      printed = 1;
      i += 2 + width * height;
    }
  }
  if (data) XFree(data);
  puts(printed ? "" : "none");
}

static void list_windows(Display* d) {
  Window root = DefaultRootWindow(d), parent, *children = NULL;
  unsigned int count = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    Window w = children[i];
    XClassHint hint = {NULL, NULL};
    const int has_class = XGetClassHint(d, w, &hint);
    char* role = string_property(d, w, "WM_WINDOW_ROLE");
    char* title = window_title(d, w);
    printf("0x%lx\t%s\t%s\t%s\t%s\n",
           (unsigned long)w,
           has_class && hint.res_name ? hint.res_name : "",
           role ? role : "",
           is_mapped(d, w) ? "mapped" : "unmapped",
           title ? title : "");
    if (has_class && hint.res_name) XFree(hint.res_name);
    if (has_class && hint.res_class) XFree(hint.res_class);
    free(role);
    free(title);
  }
  if (children) XFree(children);
}

int main(int argc, char** argv) {
  if (!(argc == 3 || (argc == 2 && strcmp(argv[1], "list") == 0))) {
    fprintf(stderr, "usage: %s state|close|title|icons <which> | list\n", argv[0]);
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "cannot open display\n");
    return 2;
  }
  int rc = 0;
  if (argc == 2) {
    list_windows(d);
    XCloseDisplay(d);
    return 0;
  }
  Window w = find_window(d, argv[2]);
  if (strcmp(argv[1], "state") == 0) {
    puts(!w ? "absent" : is_mapped(d, w) ? "mapped" : "unmapped");
  } else if (strcmp(argv[1], "title") == 0) {
    char* title = w ? window_title(d, w) : NULL;
    puts(title ? title : "");
    free(title);
  } else if (strcmp(argv[1], "icons") == 0) {
    if (w) {
      print_icons(d, w);
    } else {
      puts("none");
    }
  } else if (strcmp(argv[1], "close") == 0) {
    if (!w) {
      rc = 1;
    } else {
      XEvent ev;
      memset(&ev, 0, sizeof ev);
      ev.xclient.type = ClientMessage;
      ev.xclient.window = w;
      ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
      ev.xclient.data.l[1] = CurrentTime;
      XSendEvent(d, w, False, NoEventMask, &ev);
      XFlush(d);
    }
  } else {
    rc = 2;
  }
  XCloseDisplay(d);
  return rc;
}
