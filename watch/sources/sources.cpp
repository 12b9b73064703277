#include "watch/sources/sources.h"

namespace watch::sources {

namespace {

// Alone in its file, so that a program that names one record, as the
// companion names the bundle's, links that kind's reader and not every one
// (the kubeconfig's brings libyaml).
constexpr const Source* kSources[] = {
    &kFile,
    &kBundle,
    &kKubeconfig,
    &kDer,
    &kPkcs7,
    &kPkcs12,
    &kJks,
    &kCrl,
};

}  // namespace

std::span<const Source* const> sources() { return kSources; }

}  // namespace watch::sources
