#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "net/Socket.h"

class TWakeEvent;

/// The whole milliseconds left until `deadline`; zero or less once it has passed.
std::chrono::milliseconds TimeLeft(std::chrono::steady_clock::time_point deadline);

/// Sends all of `bytes` on a non-blocking socket, waiting while its send buffer is full: Moved (all
/// of them), Failed (the peer has gone), Late (not all taken within `bound`) or Stopped (`stop`, if
/// any, was set while it waited). What the buffer takes at once is sent even after a stop.
TIoResult SendAll(TSocketHandle socket, std::string_view bytes, std::chrono::milliseconds bound,
                  const TWakeEvent* stop = nullptr);

/// Receives what arrives on a non-blocking socket within `bound`, at most `into.size()` bytes:
/// Moved, Closed, Failed, Late or Stopped (`stop`, if any, was set while it waited).
TIoResult ReceiveWithin(TSocketHandle socket, std::span<char> into, std::chrono::milliseconds bound,
                        const TWakeEvent* stop = nullptr);

/// What the operator reads of a peer that did not answer within `bound`: "10 秒内没有应答",
/// "0.200 秒内没有应答".
std::string NoAnswerWithin(std::chrono::milliseconds bound);
