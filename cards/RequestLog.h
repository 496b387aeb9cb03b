#pragma once

#include <string_view>

class TLog;

/// Logs a received request as every handler does: "收到消息: ", then the request on lines of its
/// own, each marked so that none passes for an entry, other control characters written out.
void LogReceivedRequest(TLog& log, std::string_view request);
