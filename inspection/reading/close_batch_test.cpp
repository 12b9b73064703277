#include "inspection/reading/close_batch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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
// stay open; every batched one is closed by the end, whichever way, also
// with more runs between foreign ones than the batch keeps at once.
TEST_P(Batch, ClosesExactlyWhatItWasHanded) {
  Descriptors fds;
  const std::vector<int> foreign = {kBase, kBase + 3, kBase + 6, kBase + 8, kBase + 10, kBase + 13};
  // kBase + 12 is handed after those above it, as a run of its own.
  const std::vector<int> batched = {kBase + 1, kBase + 2, kBase + 4, kBase + 5, kBase + 7,
                                    kBase + 9, kBase + 11, kBase + 14, kBase + 15, kBase + 12};
  for (int fd : foreign) fds.at(fd);
  {
    CloseBatch batch(GetParam());
    for (int fd : batched) batch.close(fds.at(fd));
    EXPECT_FALSE(batch.empty());
    for (int fd : foreign) EXPECT_TRUE(isOpen(fd)) << fd;
  }
  for (int fd : batched) EXPECT_FALSE(isOpen(fd)) << fd;
  for (int fd : foreign) EXPECT_TRUE(isOpen(fd)) << fd;
}

// What is held is closed as it reaches the bound, in however many runs, not
// only when flushed.
TEST_P(Batch, ClosesAtItsBound) {
  Descriptors fds;
  CloseBatch batch(GetParam());
  const auto number = [](int i) { return kBase + i + i / 20; };  // a foreign gap after each 20
  const int gap = fds.at(number(20) - 1);
  for (int i = 0; i < CloseBatch::kBound; ++i) batch.close(fds.at(number(i)));
  EXPECT_TRUE(batch.empty());
  for (int i = 0; i < CloseBatch::kBound; ++i) EXPECT_FALSE(isOpen(number(i))) << i;
  const int after = fds.at(number(CloseBatch::kBound));
  batch.close(after);
  EXPECT_TRUE(isOpen(after));
  batch.flush();
  EXPECT_FALSE(isOpen(after));
  EXPECT_TRUE(batch.empty());
  EXPECT_TRUE(isOpen(gap));
}

INSTANTIATE_TEST_SUITE_P(Closing, Batch,
                         testing::Values(CloseBatch::Closing::kInRanges, CloseBatch::Closing::kEachAlone));

}  // namespace

}  // namespace reading
