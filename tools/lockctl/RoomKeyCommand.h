#pragma once

#include "tools/lockctl/Command.h"
#include "tools/lockctl/RoomKeyClient.h"

/// roomkey: plays the cloud PMS on lockgate's room-key API for one new, duplicate, read or remove.
TCommand RoomKeyCommand();

/// The exit status for a reply: 0 for responseCode OK, another for each other ending.
int RoomKeyExitStatus(const TRoomKeyReply& reply);
