/*
 * Fills in a refusal's details: a later rule overwrites an earlier one, whereas the first field
 * name given stays, so an outer read cannot replace an inner one's.
 */
#include "inspection/x509/refusal.h"

namespace x509 {

bool Refusal::refuse(Refused refused, const uint8_t* where) {
  rule = refused;
  at = where;
  return false;
}

bool Refusal::refuse(Refused refused, const uint8_t* where, der::Input identifier) {
  oid = identifier;
  return refuse(refused, where);
}

bool Refusal::layout(const der::Parser& parser, der::Tag expected) {
  rule = Refused::kLayout;
  element = parser.fault(expected);
  at = element.at;
  return false;
}

bool Refusal::inField(const char* name) {
  if (field == nullptr) field = name;
  return false;
}

}  // namespace x509
