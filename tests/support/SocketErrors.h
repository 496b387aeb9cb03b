#pragma once

/// The system's codes for socket errors the tests provoke, to hold what a message says against the
/// system's own words for them (SocketErrorText).
extern const int ConnectionRefused;
extern const int AddressNotAvailable;
