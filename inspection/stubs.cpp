// Placeholders until each unit lands; each helper deletes the line it replaces.
#include "inspection/certificate.h"
#include "inspection/curve.h"
#include "inspection/file_reader.h"
#include "inspection/pem.h"

bool readWholeFile(const char*, std::string&) { return false; }
bool findFirstPemBlock(std::string_view, std::vector<uint8_t>&) { return false; }
bool parseCertificateNotAfter(std::span<const uint8_t>, int64_t&) { return false; }
bool isUncompressedPointOnCurve(NamedCurve, std::span<const uint8_t>) { return false; }
