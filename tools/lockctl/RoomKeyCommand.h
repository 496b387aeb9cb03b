#pragma once

#include "tools/lockctl/Command.h"

/// roomkey: plays the cloud PMS on lockgate's room-key API for one new, duplicate, read or remove.
TCommand RoomKeyCommand();
