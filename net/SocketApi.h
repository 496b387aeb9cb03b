#pragma once

// The system's socket declarations, for the net files that both platforms share.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "net/Socket.h"

/// The address and port of an AF_INET or AF_INET6 socket address.
TSocketEnd EndOf(const sockaddr_storage& address);
