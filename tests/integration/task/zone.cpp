// Every test of this program runs in the pinned zone (days and due times differ from UTC+8).
#include "support/pinned_zone.h"

[[maybe_unused]] static const auto* const kZone =
    ::testing::AddGlobalTestEnvironment(new opsdesk::testing::PinnedZone);
