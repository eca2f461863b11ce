// Writes what the X server shows on its root window, as the screen has it composited, as a binary
// PPM image to standard output. Tests read the screen this way, not through the web view's own
// snapshot, which draws the document afresh and so shows what may never reach the screen.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <vector>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "x_grab: cannot open the display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  XImage* image = XGetImage(display, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                            ZPixmap);
  if (!image) {
    std::fprintf(stderr, "x_grab: cannot read the screen\n");
    return 1;
  }
  const auto shift = [](unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++s;
    }
    return s;
  };
  const int rs = shift(image->red_mask), gs = shift(image->green_mask), bs = shift(image->blue_mask);
  std::vector<unsigned char> rgb;
  rgb.reserve(std::size_t(attributes.width) * std::size_t(attributes.height) * 3);
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      rgb.push_back(static_cast<unsigned char>((pixel & image->red_mask) >> rs));
      rgb.push_back(static_cast<unsigned char>((pixel & image->green_mask) >> gs));
      rgb.push_back(static_cast<unsigned char>((pixel & image->blue_mask) >> bs));
    }
  }
  std::printf("P6\n%d %d\n255\n", attributes.width, attributes.height);
  std::fwrite(rgb.data(), 1, rgb.size(), stdout);
  XDestroyImage(image);
  XCloseDisplay(display);
  return 0;
}
