#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TBaseDoorlock;
class TMessageHandler;

/// Which interface the program serves: 1 door lock, 2 police guest reports, 3 member cards.
/// Set once before the listener starts and read without a lock.
extern int32_t InterfaceKind;

/// Selects the door-lock interface with `device` (may be empty) as the global device.
void SelectDoorlockInterface(TBaseDoorlock* device);

/// The window caption and application title of a kind.
std::string InterfaceTitle(int32_t kind);
/// The line shown when the kind's listener starts, and the one shown when it has stopped.
std::string ListenerStartLine(int32_t kind);
std::string ListenerStopLine();
/// The kind's TCP port from the system options.
int32_t ListenerPort(int32_t kind);

/// A new request handler for the current interface kind; none for a kind this program lacks.
std::unique_ptr<TMessageHandler> CreateMessageHandler();
