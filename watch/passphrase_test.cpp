/*
 * Writes small files into a scratch directory and checks what readPassphraseFile takes from them,
 * what it refuses and in which words. The accepted files cover line ends and the size limit, and
 * the refused ones cover links, file types, modes, size and ownership. Refusals are compared as
 * whole sentences, so a change of wording in the reader has to be made here too. The last test
 * follows one passphrase through both kinds of move.
 */
#include "watch/passphrase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/scratch_directory.h"

namespace {

// The length comes from the span, so the comparison shows exactly where the passphrase ends.
std::string text(const watch::Passphrase& passphrase) {
  return {reinterpret_cast<const char*>(passphrase.bytes().data()), passphrase.bytes().size()};
}

// Adds the quotes but escapes nothing, which is enough for the plain names used here.
std::string quoted(const std::string& path) { return "\"" + path + "\""; }

TEST(PassphraseFile, TakesTheFirstLineWithoutItsLineEnd) {
  ScratchDirectory scratch;
  // A \r goes only directly before the line feed, so "a\rb" keeps its own, and trailing blanks and
  // tabs stay. An empty file or an empty first line is a success with an empty passphrase, not an
  // error.
  const struct {
    const char* contents;
    const char* passphrase;
  } cases[] = {
      {"secret\n", "secret"},
      {"secret\r\nsecond line\n", "secret"},
      {"secret", "secret"},
      {"with spaces \t\n", "with spaces \t"},
      {"a\rb\n", "a\rb"},
      {"", ""},
      {"\n", ""},
      {"\r\n", ""},
  };
  const std::string path = scratch / "passphrase";
  for (const auto& c : cases) {
    writeFile(path, c.contents);
    // Set explicitly, so that the result does not hang on the umask: a group-writable file would
    // be refused.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    watch::Passphrase passphrase;
    std::string error;
    ASSERT_TRUE(watch::readPassphraseFile(path.c_str(), passphrase, error)) << error;
    EXPECT_EQ(text(passphrase), c.passphrase);
    EXPECT_EQ(error, "");
  }
  // Readable by others is the owner's choice; only writing is refused.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  watch::Passphrase passphrase;
  std::string error;
  EXPECT_TRUE(watch::readPassphraseFile(path.c_str(), passphrase, error)) << error;

  // 4095 characters and the line feed make exactly 4096 bytes, the largest file accepted. The same
  // object is read into again, so its earlier passphrase must be replaced.
  std::string largest(watch::kMaxPassphraseFileBytes - 1, 'x');
  writeFile(path, largest + "\n");
  ASSERT_TRUE(watch::readPassphraseFile(path.c_str(), passphrase, error)) << error;
  EXPECT_EQ(text(passphrase), largest);
}

TEST(PassphraseFile, RefusesWhatIsNotAPrivateRegularFileNamingThePathNotTheContents) {
  ScratchDirectory scratch;
  const std::string secret = "TOPSECRET-passphrase";
  const std::string file = scratch / "file";
  writeFile(file, secret + "\n");
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  // These files have the contents and owner of an acceptable one, so the mode alone can cause the
  // refusal. EXPECT is used because a fatal assertion returns void, which a lambda returning a
  // string cannot do.
  const auto make = [&](const std::string& name, mode_t mode) {
    const std::string path = scratch / name;
    writeFile(path, secret + "\n");
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  };
  // One write bit in each file, so the group bit and the others bit are both shown to matter
  // alone.
  const std::string groupWritable = make("group-writable", 0620);
  const std::string otherWritable = make("other-writable", 0602);
  const std::string link = scratch / "link";
  // The target would be accepted by itself, so the refusal must come from the link.
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  const std::string directory = scratch / "directory";
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  // A FIFO with no writer would stall a blocking open.
  const std::string fifo = scratch / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = scratch / "large";
  // One byte over the limit. The size from fstat already shows it, which is why the message can
  // give the exact 4097.
  writeFile(large, std::string(watch::kMaxPassphraseFileBytes + 1, 'x'));
  ASSERT_EQ(chmod(large.c_str(), 0600), 0);
  const std::string missing = scratch / "missing";

  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {link, "the passphrase file " + quoted(link) + " is a symbolic link, which is not followed"},
      {missing, "the passphrase file " + quoted(missing) + " does not exist"},
      {directory, "the passphrase file " + quoted(directory) + " is not a regular file"},
      {fifo, "the passphrase file " + quoted(fifo) + " is not a regular file"},
      {groupWritable, "the passphrase file " + quoted(groupWritable) +
                          " is writable by its group or others (mode 0620); it must be writable by its owner alone"},
      {otherWritable, "the passphrase file " + quoted(otherWritable) +
                          " is writable by its group or others (mode 0602); it must be writable by its owner alone"},
      {large, "the passphrase file " + quoted(large) + " is 4097 bytes, more than 4096 for a passphrase"},
  };
  for (const auto& c : cases) {
    watch::Passphrase passphrase;
    std::string error;
    EXPECT_FALSE(watch::readPassphraseFile(c.path.c_str(), passphrase, error)) << c.path;
    EXPECT_EQ(error, c.error);
    // Looks for the start of the secret alone, so even a partly quoted line would be found.
    EXPECT_EQ(error.find("TOPSECRET"), std::string::npos);
    // The object was empty when passed in and must still be so after a refusal.
    EXPECT_TRUE(passphrase.bytes().empty());
  }
}

TEST(PassphraseFile, RefusesAFileOwnedBySomeoneElse) {
  if (geteuid() != 0) GTEST_SKIP() << "changing a file's owner takes root";
  ScratchDirectory scratch;
  const std::string path = scratch / "theirs";
  writeFile(path, "secret\n");
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  // Root can open the file whatever its mode, so the refusal comes from the owner check and not
  // from open.
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  watch::Passphrase passphrase;
  std::string error;
  EXPECT_FALSE(watch::readPassphraseFile(path.c_str(), passphrase, error));
  EXPECT_EQ(error, "the passphrase file " + quoted(path) + " is owned by uid 65534, neither root nor the user this "
                                                           "runs as");
  // Root's own file is read whoever runs.
  ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
  // `error` still holds the earlier refusal, since a success does not clear it; only the return
  // value counts here.
  EXPECT_TRUE(watch::readPassphraseFile(path.c_str(), passphrase, error)) << error;
}

TEST(PassphraseFile, MovesItsBytesAndLeavesNoneBehind) {
  ScratchDirectory scratch;
  const std::string path = scratch / "passphrase";
  writeFile(path, "secret\n");
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  watch::Passphrase first;
  std::string error;
  ASSERT_TRUE(watch::readPassphraseFile(path.c_str(), first, error)) << error;
  // The move constructor here, the move assignment below; each has its own code for resetting the
  // source.
  watch::Passphrase second(std::move(first));
  // Reading a moved-from object is deliberate: the class promises that it is left empty, with no
  // stale length.
  EXPECT_TRUE(first.bytes().empty());
  EXPECT_EQ(text(second), "secret");
  watch::Passphrase third;
  third = std::move(second);
  EXPECT_TRUE(second.bytes().empty());
  EXPECT_EQ(text(third), "secret");
}

}  // namespace
