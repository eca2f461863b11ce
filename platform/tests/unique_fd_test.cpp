/*
 * Checks that UniqueFd closes a descriptor exactly once, when its last owner after moves goes
 * away, leaves errno untouched while closing, and stops owning a descriptor it has released. Pipes
 * are used because their read end shows when the write end has closed.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.hpp"

using platform::UniqueFd;

namespace {

// Whether the pipe's write end is still open anywhere: a read sees the end of the stream
// only once every writer has gone.
bool writer_gone(int read_end) {
  char c;
  // The pipe is non-blocking, so with no data and a writer still open, read returns -1 instead of
  // waiting; only end of stream gives 0.
  return ::read(read_end, &c, 1) == 0;
}

TEST(UniqueFd, ClosesOnceWhenItsLastOwnerGoesAndKeepsErrno) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  UniqueFd read_end(ends[0]);
  {
    UniqueFd first(ends[1]);
    UniqueFd second(std::move(first));
    // A moved-from UniqueFd is empty and reports -1.
    EXPECT_FALSE(first);
    EXPECT_EQ(first.get(), -1);
    UniqueFd third;
    third = std::move(second);
    EXPECT_EQ(::write(third.get(), "x", 1), 1) << "a move hands the descriptor over open";
    char c;
    EXPECT_EQ(::read(read_end.get(), &c, 1), 1);
    // errno is set just before third's destructor closes the write end; the check below expects
    // that close to leave errno as it was.
    errno = ENOSPC;
  }
  EXPECT_EQ(errno, ENOSPC) << "closing on the way out of a failure keeps its cause";
  EXPECT_TRUE(writer_gone(read_end.get()));

  EXPECT_EQ(read_end.close(), 0);
  EXPECT_FALSE(read_end);
  // Closing an already empty UniqueFd does nothing and still returns 0.
  EXPECT_EQ(read_end.close(), 0) << "nothing left to close";
  // F_GETFD on the raw number fails, which shows the descriptor really was closed.
  EXPECT_EQ(::fcntl(ends[0], F_GETFD), -1) << "the descriptor is closed";
}

TEST(UniqueFd, ReleaseGivesUpOwnership) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  UniqueFd read_end(ends[0]);
  int raw = -1;
  {
    UniqueFd write_end(ends[1]);
    // After release the destructor has nothing to close, so the caller owns raw and must close it.
    raw = write_end.release();
  }
  EXPECT_EQ(::write(raw, "y", 1), 1) << "a released descriptor stays open";
  ::close(raw);
  char c;
  EXPECT_EQ(::read(read_end.get(), &c, 1), 1);
  EXPECT_TRUE(writer_gone(read_end.get()));
}

}  // namespace
