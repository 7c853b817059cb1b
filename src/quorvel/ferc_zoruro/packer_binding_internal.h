// Binds the packer's operations (pack, load_summaries, estimate_tokens)
// into the launcher's Services.
#pragma once

#include "quorvel/ferc_zoruro/launch.h"

namespace quorvel::ferc_zoruro {

void bind_packer(Services& s);

}  // namespace quorvel::ferc_zoruro
