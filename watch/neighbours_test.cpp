/*
 * Runs findOtherTextfile on real scratch folders, adding files in stages: first entries that must
 * all be passed over, then genuine neighbours, to see which name wins.
 */
#include "watch/neighbours.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/scratch_directory.h"

namespace watch {

namespace {

constexpr char kOurs[] = "vostrel_certificate_probe_timestamp_seconds 1767225600\n";

TEST(FindOtherTextfile, FindsOnlyAnotherRegularTextfileOfOurs) {
  ScratchDirectory folder;
  const std::string own = folder / "certificates.prom";
  writeFile(own, kOurs);
  writeFile(folder / "node.prom", "node_textfile_thing 1\n");
  // Ends inside the metric name, so it is shorter than the beginning it is compared with.
  writeFile(folder / "short.prom", "vostrel_certificate_probe");
  writeFile(folder / "hand.prom.tmp", kOurs);
  writeFile(folder / "hand.txt", kOurs);
  EXPECT_EQ(findOtherTextfile(own), std::nullopt);

  // Not followed, not waited for, not read as a folder.
  ASSERT_EQ(symlink(own.c_str(), (folder / "link.prom").c_str()), 0);
  // The link leads to a textfile that would match, so following it would report link.prom.
  ASSERT_EQ(mkfifo((folder / "fifo.prom").c_str(), 0644), 0);
  // Opening for both directions does not wait for a peer on Linux, and holding it open gives the
  // FIFO a writer without data, on which a blocking read would hang.
  const int writer = open((folder / "fifo.prom").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(mkdir((folder / "folder.prom").c_str(), 0755), 0);
  EXPECT_EQ(findOtherTextfile(own), std::nullopt);
  close(writer);

  // This one matches too, but "b-hand.prom" must win whatever order the folder is listed in.
  writeFile(folder / "z-hand.prom", kOurs);
  // The launcher's textfile begins with its timestamp family's HELP line.
  writeFile(folder / "b-hand.prom",
            "# HELP vostrel_certificate_probe_timestamp_seconds When the textfile was made.\n"
            "# TYPE vostrel_certificate_probe_timestamp_seconds gauge\n" +
                std::string(kOurs));
  writeFile(folder / "c-help.prom", "# HELP node_textfile_thing Something else.\n");
  EXPECT_EQ(findOtherTextfile(own), "b-hand.prom");
  // Our own textfile counts for another launcher publishing beside it.
  EXPECT_EQ(findOtherTextfile(folder / "z-hand.prom"), "b-hand.prom");
  // With itself left out, the next match in byte order is "certificates.prom", before
  // "z-hand.prom".
  EXPECT_EQ(findOtherTextfile(folder / "b-hand.prom"), "certificates.prom");
}

TEST(FindOtherTextfile, NoneWhereTheFolderCannotBeOpened) {
  ScratchDirectory folder;
  EXPECT_EQ(findOtherTextfile(folder / "missing/certificates.prom"), std::nullopt);
  writeFile(folder / "file", "");
  EXPECT_EQ(findOtherTextfile(folder / "file/certificates.prom"), std::nullopt);
}

}  // namespace

}  // namespace watch
