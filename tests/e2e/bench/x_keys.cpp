// Keystrokes to the X display: presses a key through the X server (XTest), as a keyboard does, into
// the focused window, and reads the screen in a band of that window until the typed character is
// there. The band is the text area's first line, which the caller knows from the page's layout (a
// rectangle found from the pixels a first key changed also caught the status line's change); the
// caret must be at the start of that line, the line empty. What is drawn in the band is counted as
// inked columns, so a blinking caret (a column or two) is told from a new character.
// Usage: x_keys WINDOW ROUNDS X Y WIDTH HEIGHT   (the band, in the window's coordinates)
// Prints one JSON object: the single keystrokes' times to the screen and, per round, how far the
// screen was behind when the last of a burst of 10 keys 100 ms apart was pressed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Band {
  Display* display;
  Window root;
  int x, y, width, height;
};

// Columns of the band that hold a pixel far from the band's left edge colour (the background).
int inked_columns(const Band& b) {
  XImage* image = XGetImage(b.display, b.root, b.x, b.y, unsigned(b.width), unsigned(b.height), AllPlanes, ZPixmap);
  if (!image) return -1;
  const unsigned long background = XGetPixel(image, 0, b.height / 2);
  const auto channel = [](unsigned long p, int shift) { return int((p >> shift) & 0xff); };
  int columns = 0;
  for (int col = 0; col < b.width; ++col) {
    for (int row = 0; row < b.height; ++row) {
      const unsigned long p = XGetPixel(image, col, row);
      int diff = 0;
      for (int shift : {0, 8, 16}) diff += std::abs(channel(p, shift) - channel(background, shift));
      if (diff > 150) {
        ++columns;
        break;
      }
    }
  }
  XDestroyImage(image);
  return columns;
}

void press(Display* d, KeySym sym, bool shift = false) {
  const KeyCode code = XKeysymToKeycode(d, sym);
  const KeyCode shift_code = XKeysymToKeycode(d, XK_Shift_L);
  if (shift) XTestFakeKeyEvent(d, shift_code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(d, shift_code, False, CurrentTime);
  XSync(d, False);
}

// Polls the band until it holds at least `columns` inked columns; the time waited, or -1.
double wait_for(const Band& b, int columns, Clock::time_point since, double timeout_ms = 20000) {
  for (;;) {
    if (inked_columns(b) >= columns) return ms_since(since);
    if (ms_since(since) > timeout_ms) return -1;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: x_keys WINDOW ROUNDS X Y WIDTH HEIGHT\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "x_keys: cannot open the display\n");
    return 1;
  }
  const Window window = std::strtoul(argv[1], nullptr, 0);
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  int rx = 0, ry = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, root, 0, 0, &rx, &ry, &child);
  const int rounds = std::atoi(argv[2]);
  const KeySym key = XK_m;
  const Band band{display, root, rx + std::atoi(argv[3]), ry + std::atoi(argv[4]),
                  std::min(std::atoi(argv[5]), attributes.width), std::atoi(argv[6])};

  std::vector<double> single;
  std::vector<double> behind;
  for (int round = 0; round < rounds; ++round) {
    // An empty line again: select what the last round typed and delete it.
    press(display, XK_End);
    press(display, XK_Home, true);
    press(display, XK_BackSpace);
    const auto cleared = Clock::now();
    while (inked_columns(band) > 3 && ms_since(cleared) < 20000) pause_ms(5);
    pause_ms(1500);

    // Three keys one by one, each to its character on the screen; they give a character's width.
    const int start = inked_columns(band);
    int now = start;
    for (int i = 0; i < 3; ++i) {
      const auto t0 = Clock::now();
      press(display, key);
      const double took = wait_for(band, now + 3, t0);
      single.push_back(took);
      pause_ms(400);
      now = inked_columns(band);
    }
    const double width = double(now - start) / 3;

    // Ten keys 100 ms apart, whatever the screen shows meanwhile, then the screen until the tenth.
    const int before = inked_columns(band);
    const auto t0 = Clock::now();
    for (int i = 0; i < 10; ++i) {
      while (ms_since(t0) < 100.0 * i) std::this_thread::sleep_for(std::chrono::microseconds(200));
      press(display, key);
    }
    const auto last = Clock::now();
    behind.push_back(wait_for(band, before + int(10 * width - width / 2), last));
    pause_ms(1000);
  }
  // The typed characters go again, so that the text ends as it began.
  press(display, XK_End);
  press(display, XK_Home, true);
  press(display, XK_BackSpace);

  std::string out = "{\"single\":[";
  for (size_t i = 0; i < single.size(); ++i) out += (i ? "," : "") + std::to_string(single[i]);
  out += "],\"behind\":[";
  for (size_t i = 0; i < behind.size(); ++i) out += (i ? "," : "") + std::to_string(behind[i]);
  out += "]}";
  std::puts(out.c_str());
  XCloseDisplay(display);
  return 0;
}
