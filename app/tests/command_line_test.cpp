/*
 * Tests command-line handling and the thread that builds the application context. Only the first
 * argument after the program name is matched, exactly, against the help and version spellings.
 * Every argument is checked for UTF-8, and the index of the first bad one is answered.
 * build_context_on_thread must run its builder off the caller's thread, with its name and a stack
 * of at least 8 MiB. It must report a thread that cannot start, and end the process with code 101
 * when the builder throws.
 */
#include "command_line.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

TEST(CommandLine, OnlyTheExactSpellingsOfTheFirstArgumentAreOptions) {
  struct Case {
    std::vector<std::string> args;
    CommandLineAction action;
  };
  // Case, extra characters or a trailing space make an argument ordinary, an option after a file
  // name is not read, and the first option wins over any later one.
  const Case cases[] = {
      {{"tarnwick"}, CommandLineAction::Run},
      {{"tarnwick", "-h"}, CommandLineAction::PrintHelp},
      {{"tarnwick", "--help"}, CommandLineAction::PrintHelp},
      {{"tarnwick", "-v"}, CommandLineAction::PrintVersion},
      {{"tarnwick", "--version"}, CommandLineAction::PrintVersion},
      {{"tarnwick", "-h", "README.md"}, CommandLineAction::PrintHelp},
      {{"tarnwick", "-v", "-h"}, CommandLineAction::PrintVersion},
      {{"tarnwick", "README.md", "-h"}, CommandLineAction::Run},
      {{"tarnwick", "--HELP"}, CommandLineAction::Run},
      {{"tarnwick", "-help"}, CommandLineAction::Run},
      {{"tarnwick", "-V"}, CommandLineAction::Run},
      {{"tarnwick", "-h "}, CommandLineAction::Run},
      {{"tarnwick", "--version=1"}, CommandLineAction::Run},
      {{"tarnwick", ""}, CommandLineAction::Run},
      {{"tarnwick", "-x"}, CommandLineAction::Run},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(command_line_action(c.args), c.action) << shown;
  }
}

TEST(CommandLine, AnyArgumentThatIsNotUtf8IsFound) {
  EXPECT_EQ(first_invalid_argument({"tarnwick", "notes.md", "caf\xc3\xa9.md"}), std::nullopt);
  // The index counts the program name as 0.
  EXPECT_EQ(first_invalid_argument({"tarnwick", "caf\xe9.md"}), 1u);
  // Arguments after the first are never read as options, but must be text all the same.
  EXPECT_EQ(first_invalid_argument({"tarnwick", "-h", "\xff"}), 2u);
  EXPECT_EQ(first_invalid_argument({"tarnwick", "\xed\xa0\x80"}), 1u) << "an encoded surrogate";
}

TEST(ContextThread, BuildsOnANamedThreadWithTheLargeStack) {
  std::size_t stack = 0;
  std::string name;
  bool on_caller = true;
  const pthread_t caller = pthread_self();
  // The builder records its thread, stack size and name for the checks below.
  auto context = build_context_on_thread([&] {
    on_caller = pthread_equal(pthread_self(), caller) != 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      (void)pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
    char buf[32] = {};
    (void)pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
    platform::AppContext c;
    c.identifier = "built-there";
    return c;
  });
  ASSERT_TRUE(context.has_value()) << context.error();
  EXPECT_EQ(context->identifier, "built-there");
  EXPECT_FALSE(on_caller);
  // 8388608 bytes is 8 MiB.
  EXPECT_GE(stack, std::size_t{8388608});
  EXPECT_EQ(name, kContextThreadName);
}

TEST(ContextThread, AThreadThatCannotStartIsReported) {
  bool ran = false;
  auto context = build_context_on_thread(
      [&] {
        ran = true;
        return platform::AppContext{};
      },
      std::numeric_limits<std::size_t>::max() / 2);
  ASSERT_FALSE(context.has_value());
  EXPECT_TRUE(context.error().starts_with("unable to create thread with 8MiB stack: ")) << context.error();
  EXPECT_NE(context.error().find("(os error "), std::string::npos) << context.error();
  EXPECT_FALSE(ran);
}

TEST(ContextThreadDeathTest, AFailureWhileBuildingEndsTheProcessWith101) {
  // The threadsafe style runs the test binary afresh in the child, which suits a process with
  // threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT((void)build_context_on_thread([]() -> platform::AppContext { throw std::runtime_error("no table"); }),
              ::testing::ExitedWithCode(101),
              "building the application context failed during its creation: no table");
}

}  // namespace
}  // namespace tarnwick
