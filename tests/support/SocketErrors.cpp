#include "support/SocketErrors.h"

#include "net/SocketApi.h"

#ifdef _WIN32
const int ConnectionRefused = WSAECONNREFUSED;
const int AddressNotAvailable = WSAEADDRNOTAVAIL;
#else
#include <cerrno>
const int ConnectionRefused = ECONNREFUSED;
const int AddressNotAvailable = EADDRNOTAVAIL;
#endif
