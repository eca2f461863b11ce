// Entry point of the tests of real windows. Without a display the test program runs itself
// again under xvfb-run, each run on a server number of its own so parallel tests do not meet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
  const char* display = std::getenv("DISPLAY");
  if (!listing && (!display || !*display) && !std::getenv("TARNWICK_UNDER_XVFB")) {
    setenv("TARNWICK_UNDER_XVFB", "1", 1);
    const std::string server = std::to_string(100 + getpid() % 3000);
    std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                               const_cast<char*>("-n"), const_cast<char*>(server.c_str()),
                               const_cast<char*>("-s"), const_cast<char*>("-screen 0 1280x1024x24 -nolisten tcp")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    perror("xvfb-run");
    return 1;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
