/* Looks at and closes top-level X11 windows by title, for the end-to-end test.
 *
 *   x11_window state <title>   prints "mapped", "unmapped" or "absent"
 *   x11_window close <title>   asks the window to close (WM_DELETE_WINDOW),
 *                              as a window manager's close button does
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int title_matches(Display* d, Window w, const char* title) {
  Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = NULL;
  int match = 0;
  if (XGetWindowProperty(d, w, net_wm_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success &&
      data != NULL) {
    match = strcmp((const char*)data, title) == 0;
    XFree(data);
    if (match) return 1;
  }
  char* name = NULL;
  if (XFetchName(d, w, &name) && name != NULL) {
    match = strcmp(name, title) == 0;
    XFree(name);
  }
  return match;
}

static Window find_window(Display* d, const char* title) {
  Window root = DefaultRootWindow(d), parent, *children = NULL;
  unsigned int count = 0;
  Window found = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    if (title_matches(d, children[i], title)) found = children[i];
  }
  if (children) XFree(children);
  return found;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s state|close <title>\n", argv[0]);
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "cannot open display\n");
    return 2;
  }
  Window w = find_window(d, argv[2]);
  int rc = 0;
  if (strcmp(argv[1], "state") == 0) {
    if (!w) {
      puts("absent");
    } else {
      XWindowAttributes a;
      XGetWindowAttributes(d, w, &a);
      puts(a.map_state == IsViewable ? "mapped" : "unmapped");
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
