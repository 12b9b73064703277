#include "watch/kept_inspection.h"

#include "watch/series_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace watch {

namespace {

// A Name's contents with one RDN, CN=value as a UTF8String (short values).
std::string commonName(std::string_view value) {
  std::string attribute = "\x06\x03\x55\x04\x03\x0c";
  attribute += static_cast<char>(value.size());
  attribute += value;
  std::string rdn = "\x30";
  rdn += static_cast<char>(attribute.size());
  rdn += attribute;
  std::string name = "\x31";
  name += static_cast<char>(rdn.size());
  return name + rdn;
}

// The labels `writer` writes for `certificate`, in room of exactly the
// bound, with the issuer's part it keeps between the series' own.
std::string writeLabels(InfoLabelWriter& writer, const x509::Certificate& certificate, IdentityNotes& notes) {
  std::vector<char> room(kMaxInfoLabelBytes);
  const WrittenInfo written = writer.write(room.data(), certificate, notes);
  return std::string(room.data(), written.subjectEnd) + std::string(writer.issuerLabels(written.issuer)) +
         std::string(written.subjectEnd, written.end);
}

// The run's writer keeps issuers by their bytes: issuers of one length that
// differ, more of them than it keeps, hostile ones and repeats all write what
// the writer without a memory of issuers writes, notes included.
TEST(InfoLabelWriter, WritesWhatEachCertificateSays) {
  std::vector<std::string> issuers;
  for (int i = 0; i < 100; ++i) issuers.push_back(commonName("CA " + std::to_string(100 + i)));
  issuers.push_back(commonName("CA \"quoted\"\n\\"));
  issuers.push_back(commonName("CA \x01\xff"));
  issuers.push_back(commonName(""));
  InfoLabelWriter writer;
  std::string scratch;
  for (size_t round = 0; round < 3; ++round) {
    for (size_t i = 0; i < issuers.size(); ++i) {
      SCOPED_TRACE(i);
      const std::string subject = commonName("host " + std::to_string(i % 7));
      const std::string serial = "\x01\x02";
      x509::Certificate certificate;
      certificate.subject = der::Input(std::string_view(subject));
      // In a buffer of its own, as each file's bytes are.
      const std::string issuer = issuers[(i * 37 + round) % issuers.size()];
      certificate.issuer = der::Input(std::string_view(issuer));
      certificate.serial = der::Input(std::string_view(serial));
      IdentityNotes notes;
      const std::string written = writeLabels(writer, certificate, notes);
      std::string expected;
      const IdentityNotes expectedNotes = appendInfoLabels(expected, scratch, certificate);
      EXPECT_EQ(written, expected);
      EXPECT_EQ(notes.any(), expectedNotes.any());
      EXPECT_EQ(notes.issuer.notText, expectedNotes.issuer.notText);
      EXPECT_EQ(notes.issuer.cut, expectedNotes.issuer.cut);
    }
  }
  // The quoting of what is not plain.
  x509::Certificate certificate;
  const std::string hostile = commonName("a\"b\\c\nd");
  certificate.subject = der::Input(std::string_view(hostile));
  certificate.issuer = der::Input(std::string_view(hostile));
  IdentityNotes notes;
  EXPECT_EQ(writeLabels(writer, certificate, notes),
            R"(,subject="CN=a\\\"b\\\\c\\0Ad",issuer="CN=a\\\"b\\\\c\\0Ad",serial="")");
  EXPECT_TRUE(notes.subject.notText && notes.issuer.notText && !notes.subject.cut);
}

// Names whose text quotes to the most bytes, a serial cut at the bound: all
// within the room the writer is given.
TEST(InfoLabelWriter, StaysWithinItsBound) {
  // A backslash, U+00AD and U+E0001, each escaped again by the quoting.
  for (const std::string_view character : {"\\", "\xc2\xad", "\xf3\xa0\x80\x81"}) {
    std::string value;
    while (value.size() < 112) value += character;
    const std::string name = commonName(value) + commonName(value) + commonName(value);
    const std::string serial(200, '\x7f');
    x509::Certificate certificate;
    certificate.subject = der::Input(std::string_view(name));
    certificate.issuer = certificate.subject;
    certificate.serial = der::Input(std::string_view(serial));
    InfoLabelWriter writer;
    IdentityNotes notes;
    const std::string written = writeLabels(writer, certificate, notes);
    std::string expected;
    std::string scratch;
    static_cast<void>(appendInfoLabels(expected, scratch, certificate));
    EXPECT_EQ(written, expected);
    EXPECT_GT(written.size(), 1000u);
    EXPECT_TRUE(notes.subject.cut);
  }
}

// Each series keeps its issuer's part for the whole run: past the writer's
// memory of issuers giving way (issuers met again after it), with the same
// subject and serial under many issuers kept apart, and an issuer's notes
// reported for every series it issued. Each certificate's bytes are gone
// once it is added.
TEST(SeriesList, KeepsEachIssuersPartForTheWholeRun) {
  const std::string longValue(112, 'a');
  const std::string cut = commonName(longValue) + commonName(longValue) + commonName(longValue);
  const struct {
    std::string subject, issuer;
  } kinds[] = {
      {commonName("host"), ""},  // the issuer of its number
      {commonName("host"), commonName("CA\nnot text")},
      {commonName("host"), cut},
      {commonName("other"), ""},
  };
  SeriesList series;
  std::vector<std::string> expected;
  std::vector<IdentityNotes> expectedNotes;
  std::string scratch;
  for (size_t round = 0; round < 2; ++round) {
    for (size_t n = 0; n < 300; ++n) {
      const auto& kind = kinds[n % std::size(kinds)];
      std::string issuer = kind.issuer.empty() ? commonName("CA " + std::to_string(n % 150)) : kind.issuer;
      std::string subject = kind.subject;
      std::string serial = "\x01";
      inspection::Inspection read;
      read.readable = 1;
      read.certificate.subject = der::Input(std::string_view(subject));
      read.certificate.issuer = der::Input(std::string_view(issuer));
      read.certificate.serial = der::Input(std::string_view(serial));
      expected.emplace_back();
      expectedNotes.push_back(appendInfoLabels(expected.back(), scratch, read.certificate));
      series.add(static_cast<uint32_t>(series.size()), "", "", read, "");
      issuer.assign(issuer.size(), 'x');
      subject.assign(subject.size(), 'x');
    }
  }
  ASSERT_EQ(series.size(), expected.size());
  EXPECT_TRUE(expectedNotes[1].issuer.notText && expectedNotes[2].issuer.cut);
  for (size_t i = 0; i < series.size(); ++i) {
    SCOPED_TRACE(i);
    std::string text;
    for (const std::string_view part : series.facts(i).infoLabels.parts) text += part;
    EXPECT_EQ(text, expected[i]);
    const IdentityNotes notes = series.notes(i);
    EXPECT_EQ(notes.issuer.notText, expectedNotes[i].issuer.notText);
    EXPECT_EQ(notes.issuer.cut, expectedNotes[i].issuer.cut);
    EXPECT_EQ(notes.subject.cut || notes.subject.notText, false);
  }
}

// Notes stay with the readable series they were written for, whichever way
// the series was added; one that reads 0 has none.
TEST(SeriesList, KeepsTheNotesOfReadableSeries) {
  const std::string hostile = commonName("a\nb");
  const std::string plain = commonName("a");
  inspection::Inspection read;
  read.readable = 1;
  read.certificate.subject = der::Input(std::string_view(hostile));
  read.certificate.issuer = der::Input(std::string_view(plain));
  inspection::Inspection unread = read;
  unread.readable = 0;
  inspection::Inspection fine = read;
  fine.certificate.subject = fine.certificate.issuer;
  SeriesList series;
  series.add(0, "", "", read, "");
  series.add(1, "", "", unread, "why");
  series.add(2, "", "", keepInspection(read), "");
  series.add(3, "", "", keepInspection(unread), "why");
  series.add(4, "", "", fine, "");
  for (size_t i = 0; i < series.size(); ++i) {
    SCOPED_TRACE(i);
    const IdentityNotes notes = series.notes(i);
    EXPECT_EQ(notes.any(), i == 0 || i == 2);
    EXPECT_EQ(notes.subject.notText, i == 0 || i == 2);
    EXPECT_FALSE(notes.issuer.notText || notes.issuer.cut || notes.subject.cut);
  }
}

}  // namespace

}  // namespace watch
