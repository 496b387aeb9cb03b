#pragma once

#include "tools/lockctl/Command.h"

/// fias: plays the PMS on lockgate's FIAS key link for one KR, KD or KZ.
TCommand FiasCommand();
