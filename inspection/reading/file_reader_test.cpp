#include "inspection/reading/file_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/scratch_directory.h"

namespace reading {

namespace {

class FileReader : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  std::string write(const std::string& name, std::string_view content) {
    std::string path = dir_ + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return path;
    EXPECT_EQ(fwrite(content.data(), 1, content.size(), file), content.size());
    fclose(file);
    return path;
  }

  ScratchDirectory scratch_;
  const std::string dir_ = scratch_.path();
};

std::string patterned(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

TEST_F(FileReader, ReadsWholeFiles) {
  // The same buffer goes from file to file, larger and smaller.
  ByteBuffer data;
  ASSERT_TRUE(data.reserve(100));
  std::memset(data.data(), 'x', 100);
  data.setSize(100);
  // After a file over the part kept resident the rest is given back, and a
  // file over 2 MiB is read partly into huge pages; the next file must not
  // see zeros or old bytes where its own should be.
  for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{1} << 20,
                      size_t{3} << 20, size_t{3}, (size_t{1} << 20) + 4097, (size_t{5} << 20) + 3,
                      (size_t{2} << 20) - 1, size_t{2} << 20, (size_t{3} << 20) + 1, size_t{0}}) {
    SCOPED_TRACE(size);
    std::string content = patterned(size);
    std::string path = write("file", content);
    WaitDeadline deadline;
    CloseBatch closing;
    ASSERT_TRUE(readWholeFile(path.c_str(), data, deadline, closing));
    EXPECT_TRUE(data.view() == content);
    EXPECT_FALSE(deadline.started);
  }
}

// Takes from each step of a preview all but its last `keep` bytes, checking
// that each step goes on from what the steps before took, stops the read
// after `stopAfter` steps and asks to look again at every `againEvery`th
// step, up to `agains` times.
class Recorder final : public Preview {
 public:
  Recorder(std::string_view content, size_t keep, size_t stopAfter, size_t againEvery, size_t agains)
      : content_(content), keep_(keep), stopAfter_(stopAfter), againEvery_(againEvery), agains_(agains) {}

  size_t look(std::string_view text, uint64_t left) override {
    ++steps;
    EXPECT_TRUE(content_.substr(taken, text.size()) == text) << "step " << steps;
    EXPECT_EQ(left, content_.size() - taken - text.size()) << "step " << steps;
    if (steps == stopAfter_) return kStop;
    if (againEvery_ != 0 && steps % againEvery_ == 0 && steps / againEvery_ <= agains_) {
      taken = 0;
      return kAgain;
    }
    const size_t step = text.size() > keep_ ? text.size() - keep_ : 0;
    taken += step;
    return step;
  }

  size_t steps = 0;
  size_t taken = 0;

 private:
  std::string_view content_;
  size_t keep_;
  size_t stopAfter_;
  size_t againEvery_;
  size_t agains_;
};

// Only a regular file over 2 MiB is previewed, in steps that carry what the
// preview kept; a preview that stops ends the read with no data, and one that
// keeps too much of a step is ended and the file read whole all the same. A
// preview may look again from the start once: asking a second time ends it.
TEST_F(FileReader, PreviewsLargeFilesInSteps) {
  const size_t large = (size_t{5} << 20) + 3;
  const struct {
    const char* name;
    size_t size;
    size_t keep;
    size_t stopAfter;
    size_t againEvery;
    size_t agains;
    bool stopped;
    size_t steps;  // 0: more than one
  } cases[] = {
      {"takes every byte", large, 0, 0, 0, 0, false, 0},
      {"keeps a line", large, 1000, 0, 0, 0, false, 0},
      {"stops", large, 0, 3, 0, 0, true, 3},
      {"keeps all of a step", large, large, 0, 0, 0, false, 1},
      {"at 2 MiB", size_t{2} << 20, 0, 1, 0, 0, false, 0},
      {"looks again", large, 1000, 0, 2, 1, false, 0},
      {"looks again, then stops", large, 0, 4, 2, 1, true, 4},
      {"asks to look again twice", large, 0, 0, 2, 2, false, 4},
  };
  ByteBuffer data;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content = patterned(c.size);
    write("file", content);
    Recorder recorder(content, c.keep, c.stopAfter, c.againEvery, c.agains);
    WaitDeadline deadline;
    CloseBatch closing;
    ASSERT_TRUE(readWholeFileAt(AT_FDCWD, (dir_ + "/file").c_str(), data, deadline, closing, recorder));
    if (c.stopped) {
      EXPECT_EQ(data.size(), 0u);
      EXPECT_EQ(recorder.steps, c.steps);
      continue;
    }
    EXPECT_TRUE(data.view() == content);
    if (c.size <= size_t{2} << 20) {
      EXPECT_EQ(recorder.steps, 0u);
    } else if (c.steps != 0) {
      EXPECT_EQ(recorder.steps, c.steps);
    } else {
      EXPECT_GT(recorder.steps, 1u);
      EXPECT_EQ(recorder.taken, c.size - c.keep);
    }
  }
}

TEST_F(FileReader, FailsOnWhatCannotBeRead) {
  std::string file = write("file", "content");
  struct Case {
    std::string path;
    ReadFailure failure;
    int error;
  };
  const Case cases[] = {
      {dir_ + "/missing", ReadFailure::kOpen, ENOENT},
      {dir_, ReadFailure::kRead, EISDIR},
      {file + "/below", ReadFailure::kOpen, ENOTDIR},
      {"", ReadFailure::kOpen, ENOENT},
      {"/dev/zero", ReadFailure::kTooLarge, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ByteBuffer data;
    WaitDeadline deadline;
    CloseBatch closing;
    const ReadResult result = readWholeFile(c.path.c_str(), data, deadline, closing);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_EQ(result.error, c.error);
  }
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    ByteBuffer data;
    WaitDeadline deadline;
    CloseBatch closing;
    const ReadResult result = readWholeFile(file.c_str(), data, deadline, closing);
    EXPECT_EQ(result.failure, ReadFailure::kOpen);
    EXPECT_EQ(result.error, EACCES);
  }
}

int lowestFreeDescriptor() {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(fd);
  return fd;
}

// Every file opened, also one whose read fails, is the batch's to close: held
// until it is flushed, and none left open after that.
TEST_F(FileReader, HandsEachDescriptorToTheBatch) {
  const std::string file = write("file", "content");
  const int first = lowestFreeDescriptor();
  ByteBuffer data;
  WaitDeadline deadline;
  CloseBatch closing;
  ASSERT_TRUE(readWholeFile(file.c_str(), data, deadline, closing));
  EXPECT_EQ(readWholeFile(dir_.c_str(), data, deadline, closing).failure, ReadFailure::kRead);
  struct stat status;
  ASSERT_TRUE(readWholeFile(file.c_str(), data, deadline, closing, status));
  EXPECT_FALSE(closing.empty());
  EXPECT_NE(fcntl(first, F_GETFD), -1);
  closing.flush();
  EXPECT_EQ(lowestFreeDescriptor(), first);
}

// Under a limit of descriptors that the batch's would reach, reads still
// succeed: the batch is closed and the open tried again. With nothing held,
// the open's failure is the file's.
TEST_F(FileReader, ReadsUnderALowDescriptorLimit) {
  const std::string file = write("file", "content");
  rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  const int free = lowestFreeDescriptor();
  rlimit low = before;
  low.rlim_cur = static_cast<rlim_t>(free) + 2;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  int failures = 0;
  ReadResult starved;
  {
    ByteBuffer data;
    WaitDeadline deadline;
    CloseBatch closing;
    for (int i = 0; i < 8; ++i) failures += readWholeFile(file.c_str(), data, deadline, closing) ? 0 : 1;
    closing.flush();
    std::vector<int> held;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
    starved = readWholeFile(file.c_str(), data, deadline, closing);
    for (int fd : held) close(fd);
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(starved.failure, ReadFailure::kOpen);
  EXPECT_EQ(starved.error, EMFILE);
}

TEST_F(FileReader, RefusesFilesOverTheCap) {
  std::string path = dir_ + "/sparse";
  for (size_t size : {kMaxCertificateFileBytes, kMaxCertificateFileBytes + 1, size_t{60} << 20}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(truncate(write("sparse", "").c_str(), static_cast<off_t>(size)), 0);
    ByteBuffer data;
    WaitDeadline deadline;
    CloseBatch closing;
    const ReadResult result = readWholeFile(path.c_str(), data, deadline, closing);
    EXPECT_EQ(result.failure, size <= kMaxCertificateFileBytes ? ReadFailure::kNone : ReadFailure::kTooLarge);
    if (result) {
      EXPECT_EQ(data.size(), size);
    }
  }
}

// Files whose size fstat does not know: /proc files report 0, a pipe nothing.
TEST_F(FileReader, ReadsFilesOfUnknownSize) {
  ByteBuffer data;
  WaitDeadline deadline;
  CloseBatch closing;
  ASSERT_TRUE(readWholeFile("/proc/self/maps", data, deadline, closing));
  EXPECT_NE(data.view().find("[stack]"), std::string_view::npos);

  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string content = patterned(300000);
  // A reader held open lets the writer open at once; the file is read only
  // once the writer is there, so it cannot see an empty FIFO first.
  int keeper = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(keeper, 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0 || ::write(ready[1], "x", 1) != 1) _exit(1);
    size_t done = 0;
    while (done < content.size()) {
      ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
      if (wrote <= 0) _exit(1);
      done += static_cast<size_t>(wrote);
    }
    _exit(0);
  }
  char signal = 0;
  ASSERT_EQ(::read(ready[0], &signal, 1), 1);
  const bool ok = static_cast<bool>(readWholeFile(fifo.c_str(), data, deadline, closing));
  close(keeper);
  close(ready[0]);
  close(ready[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(data.view() == content);
}

// Nothing writes to the FIFO: opening it must not wait for a writer.
TEST_F(FileReader, FifoWithoutWriterReadsAsEmpty) {
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ByteBuffer data;
  WaitDeadline deadline;
  CloseBatch closing;
  alarm(10);  // a hang kills the test instead of the whole run
  const bool ok = static_cast<bool>(readWholeFile(fifo.c_str(), data, deadline, closing));
  alarm(0);
  ASSERT_TRUE(ok);
  EXPECT_EQ(data.view().size(), 0u);
}

// FIFOs whose writer stays open without writing: the first waits until the
// deadline it sets, every later one fails at once against that same deadline,
// and files that need no wait still read.
TEST_F(FileReader, IdleWritersShareOneDeadline) {
  std::string idle[2] = {dir_ + "/idle0", dir_ + "/idle1"};
  int writers[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(mkfifo(idle[i].c_str(), 0600), 0);
    // A reader held for a moment lets the writer open without waiting.
    int keeper = open(idle[i].c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(keeper, 0);
    writers[i] = open(idle[i].c_str(), O_WRONLY);
    ASSERT_GE(writers[i], 0);
    close(keeper);
  }
  // A FIFO whose writer has written and gone: its data and end are ready.
  std::string written = dir_ + "/written";
  ASSERT_EQ(mkfifo(written.c_str(), 0600), 0);
  int keeper = open(written.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(keeper, 0);
  int writer = open(written.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "data", 4), 4);
  close(writer);

  ByteBuffer data;
  WaitDeadline deadline;
  CloseBatch closing;
  alarm(10);  // a hang kills the test instead of the whole run
  const ReadResult first = readWholeFile(idle[0].c_str(), data, deadline, closing);
  const WaitDeadline set = deadline;
  const ReadResult second = readWholeFile(idle[1].c_str(), data, deadline, closing);
  const ReadResult ready = readWholeFile(written.c_str(), data, deadline, closing);
  const std::string readyBytes(data.view());
  const ReadResult regular = readWholeFile(write("regular", "text").c_str(), data, deadline, closing);
  alarm(0);
  close(keeper);
  for (int fd : writers) close(fd);

  EXPECT_EQ(first.failure, ReadFailure::kTimedOut);
  EXPECT_EQ(first.error, 0);
  EXPECT_TRUE(set.started);
  EXPECT_EQ(second.failure, ReadFailure::kTimedOut);
  EXPECT_EQ(deadline.nanoseconds, set.nanoseconds);
  EXPECT_TRUE(ready);
  EXPECT_EQ(readyBytes, "data");
  EXPECT_TRUE(regular);
  EXPECT_EQ(data.view(), "text");
}

}  // namespace

}  // namespace reading
