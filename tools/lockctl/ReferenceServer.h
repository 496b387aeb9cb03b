#pragma once

#include "tools/lockctl/Command.h"

/// reference-server: the fastest server of the wire protocol that does no work, as a yardstick.
TCommand ReferenceServerCommand();
