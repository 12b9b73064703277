#include "inspection/reading/close_batch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <initializer_list>
#include <vector>

namespace reading {

namespace {

bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Descriptors at numbers of the test's choosing, far above those the test
// binary holds, closed at the end whatever the batch left.
class Descriptors {
 public:
  Descriptors() : source_(open("/dev/null", O_RDONLY | O_CLOEXEC)) {}
  ~Descriptors() {
    for (int fd : made_) close(fd);
    close(source_);
  }
  int at(int fd) {
    EXPECT_EQ(dup2(source_, fd), fd);
    made_.push_back(fd);
    return fd;
  }

 private:
  int source_;
  std::vector<int> made_;
};

constexpr int kBase = 200;

class Batch : public testing::TestWithParam<CloseBatch::Closing> {};

// Foreign descriptors just below, between and just after the batched ones
// stay open; every batched one is closed by the end, whichever way.
TEST_P(Batch, ClosesExactlyWhatItWasHanded) {
  Descriptors fds;
  const std::initializer_list<int> batched = {kBase + 1, kBase + 2, kBase + 4, kBase + 5, kBase + 7, kBase + 3};
  const std::initializer_list<int> foreign = {kBase, kBase + 6, kBase + 8};
  for (int fd : foreign) fds.at(fd);
  {
    CloseBatch batch(GetParam());
    for (int fd : {kBase + 1, kBase + 2}) batch.close(fds.at(fd));
    // kBase + 3 is free while the next run starts, and comes back after it.
    for (int fd : {kBase + 4, kBase + 5, kBase + 7}) batch.close(fds.at(fd));
    batch.close(fds.at(kBase + 3));
    EXPECT_FALSE(batch.empty());
    for (int fd : foreign) EXPECT_TRUE(isOpen(fd)) << fd;
  }
  for (int fd : batched) EXPECT_FALSE(isOpen(fd)) << fd;
  for (int fd : foreign) EXPECT_TRUE(isOpen(fd)) << fd;
}

// A run is closed as it reaches the bound, not only when flushed.
TEST_P(Batch, ClosesARunAtItsBound) {
  Descriptors fds;
  CloseBatch batch(GetParam());
  for (int i = 0; i < CloseBatch::kBound; ++i) batch.close(fds.at(kBase + i));
  EXPECT_TRUE(batch.empty());
  for (int i = 0; i < CloseBatch::kBound; ++i) EXPECT_FALSE(isOpen(kBase + i)) << i;
  const int after = fds.at(kBase + CloseBatch::kBound);
  batch.close(after);
  EXPECT_TRUE(isOpen(after));
  batch.flush();
  EXPECT_FALSE(isOpen(after));
  EXPECT_TRUE(batch.empty());
}

INSTANTIATE_TEST_SUITE_P(Closing, Batch,
                         testing::Values(CloseBatch::Closing::kInRanges, CloseBatch::Closing::kEachAlone));

}  // namespace

}  // namespace reading
