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
 *   x11_window key <which> <combo>...
 *                              gives the window the keyboard focus and presses
 *                              each combo in turn through XTest, as a keyboard
 *                              does: a key symbol name with optional modifiers,
 *                              e.g. "ctrl+l", "Return", "shift+Tab"
 *   x11_window type <which> <text>
 *                              gives the window the keyboard focus and types
 *                              the text (characters of the keyboard's map)
 *
 * <which> is "id:<window id>" (as `list` prints it), "role:<role>"
 * (WM_WINDOW_ROLE, the program's window label), "class:<name>" (either part
 * of WM_CLASS), or a title (older scenarios).
 */
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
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

/* Keyboard input goes to the focused window: the target gets the focus
 * first, and is mapped by then (focus on an unmapped window fails). */
static void focus(Display* d, Window w) {
  XRaiseWindow(d, w);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
}

/* Presses (down) or releases one key symbol; 0 when the keyboard's map has no key for it. */
static int send_key(Display* d, KeySym sym, int down) {
  const KeyCode code = XKeysymToKeycode(d, sym);
  if (code == 0) return 0;
  XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
  return 1;
}

/* One press of `sym`, with Shift when the symbol sits on the key's second level. */
static int tap(Display* d, KeySym sym) {
  const KeyCode code = XKeysymToKeycode(d, sym);
  if (code == 0) return 0;
  const int shifted = XkbKeycodeToKeysym(d, code, 0, 0) != sym && XkbKeycodeToKeysym(d, code, 0, 1) == sym;
  if (shifted) send_key(d, XK_Shift_L, 1);
  send_key(d, sym, 1);
  send_key(d, sym, 0);
  if (shifted) send_key(d, XK_Shift_L, 0);
  XSync(d, False);
  return 1;
}

/* "ctrl+shift+x": the modifiers held down around one press of the last part. */
static int press_combo(Display* d, const char* combo) {
  char buf[256];
  snprintf(buf, sizeof buf, "%s", combo);
  KeySym held[8];
  int n = 0;
  char* part = buf;
  for (char* plus; (plus = strchr(part, '+')) != NULL && plus[1] != '\0' && n < 8; part = plus + 1) {
    *plus = '\0';
    if (strcmp(part, "ctrl") == 0) {
      held[n++] = XK_Control_L;
    } else if (strcmp(part, "shift") == 0) {
      held[n++] = XK_Shift_L;
    } else if (strcmp(part, "alt") == 0) {
      held[n++] = XK_Alt_L;
    } else {
      return 0;
    }
  }
  const KeySym sym = XStringToKeysym(part);
  if (sym == NoSymbol || XKeysymToKeycode(d, sym) == 0) return 0;
  for (int i = 0; i < n; ++i) send_key(d, held[i], 1);
  send_key(d, sym, 1);
  send_key(d, sym, 0);
  for (int i = n - 1; i >= 0; --i) send_key(d, held[i], 0);
  XSync(d, False);
  return 1;
}

/* Types ASCII text (Latin-1 key symbols equal the character codes). */
static int type_text(Display* d, const char* text) {
  for (const unsigned char* c = (const unsigned char*)text; *c; ++c) {
    const KeySym sym = *c == '\n' ? XK_Return : *c == '\t' ? XK_Tab : (KeySym)*c;
    if (*c >= 0x80 || !tap(d, sym)) {
      fprintf(stderr, "cannot type character 0x%02x\n", *c);
      return 0;
    }
  }
  return 1;
}

static int has_xtest(Display* d) {
  int event, error, major, minor;
  return XTestQueryExtension(d, &event, &error, &major, &minor);
}

int main(int argc, char** argv) {
  const int input = argc >= 4 && (strcmp(argv[1], "key") == 0 || strcmp(argv[1], "type") == 0);
  if (!(argc == 3 || input || (argc == 2 && strcmp(argv[1], "list") == 0))) {
    fprintf(stderr,
            "usage: %s state|close|title|icons <which> | key <which> <combo>... | type <which> <text> | list\n",
            argv[0]);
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
  if (input) {
    if (!w || !is_mapped(d, w) || !has_xtest(d)) {
      rc = 1;
    } else {
      focus(d, w);
      for (int i = 3; i < argc && rc == 0; ++i) {
        if (!(strcmp(argv[1], "key") == 0 ? press_combo(d, argv[i]) : type_text(d, argv[i]))) rc = 1;
      }
    }
  } else if (strcmp(argv[1], "state") == 0) {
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
