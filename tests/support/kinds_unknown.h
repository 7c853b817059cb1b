// The listing's slow path for the walkers' tests: some file systems give no
// entry kinds, and the listing then examines each entry itself, links as
// links; a test runs its tree through that path too under this guard.
#pragma once

#include "quorvel/common/listing.h"

namespace quorvel::testing {

// While this lives (with `unknown` true), the listing takes every entry's
// kind as unknown; the kinds the file system gives come back at its end.
class KindsUnknownToTheListing {
 public:
  explicit KindsUnknownToTheListing(bool unknown = true) { listing::set_kinds_unknown_for_testing(unknown); }
  ~KindsUnknownToTheListing() { listing::set_kinds_unknown_for_testing(false); }
  KindsUnknownToTheListing(const KindsUnknownToTheListing&) = delete;
  KindsUnknownToTheListing& operator=(const KindsUnknownToTheListing&) = delete;
};

}  // namespace quorvel::testing
