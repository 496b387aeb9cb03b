#pragma once

#include <cstdint>
#include <string>

// What ServerProcess's halves share, and what each does with its system's sockets and files.

/// Whether a connection to 127.0.0.1:port is accepted now.
bool LoopbackAccepts(uint16_t port);
/// Whether a listener could bind `port` on every local IPv4 address now.
bool Bindable(uint16_t port);
/// The whole file; empty when there is none.
std::string ReadWholeFile(const std::string& path);
