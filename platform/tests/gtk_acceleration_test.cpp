// The web views' compositing choice: software rasterisers told from graphics processors by the
// name of their GL renderer, the choice asked for in the environment, and the choice on an X
// server without a graphics processor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include <gtk/gtk.h>

#include "gtk_acceleration.hpp"

using platform::gtk::acceleration_policy;
using platform::gtk::is_software_renderer;
using platform::gtk::requested_acceleration_policy;

TEST(GtkAcceleration, SoftwareRasterisersAreToldFromGraphicsProcessors) {
  struct Case {
    std::string_view renderer;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Mesa X11 swrast", true},
      {"zink (lavapipe)", true},
      {"Software Rasterizer", true},
      {"Apple Software Renderer", true},
      {"D3D12 (Microsoft Basic Render Driver)", true},
      // Graphics processors, some of whose names mention LLVM or Mesa.
      {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"virgl (Intel(R) Iris(R) Xe Graphics)", false},
      {"Apple M1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_software_renderer(c.renderer), c.software) << c.renderer;
}

TEST(GtkAcceleration, TheEnvironmentMayAskForEitherPolicy) {
  EXPECT_EQ(requested_acceleration_policy("always"), WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  EXPECT_EQ(requested_acceleration_policy("never"), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  EXPECT_EQ(requested_acceleration_policy(nullptr), std::nullopt);
  EXPECT_EQ(requested_acceleration_policy(""), std::nullopt);
  EXPECT_EQ(requested_acceleration_policy("on"), std::nullopt);
}

// The X server of this test (Xvfb) draws GL with Mesa's software rasteriser whatever graphics
// card the machine has, so the web views there never composite.
TEST(GtkAcceleration, AnXServerWithoutAGraphicsProcessorGetsNoCompositing) {
  unsetenv("TARNWICK_HARDWARE_ACCELERATION");
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  EXPECT_EQ(acceleration_policy(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}
