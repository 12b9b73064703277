#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace metrics {

// A series' info labels, written and quoted already:
// `,subject="...",issuer="...",serial="..."`, empty for a series that reads 0.
// They are kept in up to three parts, written one after another, so that the
// issuer's part is kept once for all the certificates it issued.
struct InfoLabels {
  std::string_view parts[3] = {"", "", ""};  // never null: each is copied as it is
  size_t size() const { return parts[0].size() + parts[1].size() + parts[2].size(); }
};

// What one series of a run (a certificate, or a file that gives none) says,
// as the rows below take it.
struct SeriesFacts {
  int64_t readable = 0;  // 1 or 0
  int64_t notBefore = 0;
  int64_t notAfter = 0;
  InfoLabels infoLabels;
  // A CRL file's series has the CRL rows instead of the certificate's.
  bool crl = false;
  int64_t thisUpdate = 0;
  int64_t nextUpdate = 0;
  bool hasNextUpdate = false;  // a readable CRL may have none
};

// A family of samples: what its HELP and TYPE lines say.
struct Family {
  std::string_view name;
  std::string_view type;
  std::string_view help;
};

// The family that carries the run's time, without labels.
inline constexpr Family kTimestampFamily = {
    "vostrel_certificate_probe_timestamp_seconds", "gauge",
    "When the textfile was made, in seconds since the Unix epoch."};

// One sample per series, labelled file="LABEL", its value a fact.
struct SeriesRow {
  Family family;
  int64_t SeriesFacts::*value;
  bool probeWrites;   // the probe writes it too, interleaved per file and without HELP or TYPE
  bool onlyReadable;  // written only for series that read 1
  bool infoLabels;    // the facts' info labels follow the file label
  bool crl = false;   // a CRL's row, written for CRL series only; the others for the rest
  bool needsNextUpdate = false;  // not written for a readable CRL without nextUpdate
};

// In the order the launcher writes the families. The next series is a row.
inline constexpr SeriesRow kSeriesRows[] = {
    {{"vostrel_certificate_readable", "gauge",
      "Whether a certificate was read: 1, or 0 when the file is missing or unreadable or holds none."},
     &SeriesFacts::readable, true, false, false},
    {{"vostrel_certificate_not_before_seconds", "gauge",
      "The certificate's notBefore in seconds since the Unix epoch; 0 when it reads 0."},
     &SeriesFacts::notBefore, false, false, false},
    {{"vostrel_certificate_not_after_seconds", "gauge",
      "The certificate's notAfter in seconds since the Unix epoch; 0 when it reads 0."},
     &SeriesFacts::notAfter, true, false, false},
    {{"vostrel_certificate_info", "gauge",
      "Always 1: which certificate a readable series is, by subject, issuer and serial."},
     &SeriesFacts::readable, false, true, true},
    {{"vostrel_crl_readable", "gauge", "Whether a CRL was read: 1, or 0 when the file is missing or unreadable or holds none."},
     &SeriesFacts::readable, false, false, false, true},
    {{"vostrel_crl_this_update_seconds", "gauge",
      "The CRL's thisUpdate in seconds since the Unix epoch; 0 when it reads 0."},
     &SeriesFacts::thisUpdate, false, false, false, true},
    {{"vostrel_crl_next_update_seconds", "gauge",
      "The CRL's nextUpdate in seconds since the Unix epoch; 0 when it reads 0, none when the CRL has none."},
     &SeriesFacts::nextUpdate, false, false, false, true, true},
};

}  // namespace metrics
