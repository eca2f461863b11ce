// Asks every top-level X window with the given title to close, the way a window manager's close
// button does: a WM_DELETE_WINDOW client message. Exit code 0 when at least one window was asked.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The UTF-8 _NET_WM_NAME property is tried first, reading up to 4096 32-bit units. Without it, the
// function falls back to the legacy WM_NAME through XFetchName, and it returns an empty string
// when neither is present.
std::string window_title(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, net_name, 0, 4096, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

// Depth 0 scans the root's children, and recursion stops below depth 2, so three levels are
// searched. This reaches client windows that reparenting window managers wrap inside frame
// windows. A window whose title matches is not searched further.
int ask_to_close(Display* display, Window parent, const std::string& title, int depth) {
  Window root_return = 0, parent_return = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  // If the tree cannot be queried, this level counts zero windows.
  if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count)) return 0;
  int asked = 0;
  Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  for (unsigned int i = 0; i < count; ++i) {
    if (window_title(display, children[i]) == title) {
      XEvent event;
      std::memset(&event, 0, sizeof event);
      event.xclient.type = ClientMessage;
      event.xclient.window = children[i];
      event.xclient.message_type = protocols;
      // This is the standard WM_PROTOCOLS message: format 32, data.l[0] holds the WM_DELETE_WINDOW
      // atom and data.l[1] holds a timestamp. The count records messages sent, not windows that
      // actually closed.
      event.xclient.format = 32;
      event.xclient.data.l[0] = long(delete_window);
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(display, children[i], False, NoEventMask, &event);
      ++asked;
    } else if (depth < 2) {
      asked += ask_to_close(display, children[i], title, depth + 1);
    }
  }
  if (children) XFree(children);
  return asked;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wm_close TITLE\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "wm_close: cannot open the display\n");
    return 2;
  }
  const int asked = ask_to_close(display, DefaultRootWindow(display), argv[1], 0);
  // XSendEvent only queues the messages, so they are pushed to the server before the display
  // closes.
  XFlush(display);
  XCloseDisplay(display);
  if (asked == 0) std::fprintf(stderr, "wm_close: no window titled \"%s\"\n", argv[1]);
  // Exit codes are 0 when a window was asked, 1 when no title matched, and 2 for a usage or
  // display error.
  return asked > 0 ? 0 : 1;
}
