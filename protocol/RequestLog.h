#pragma once

#include <string_view>

class TLog;

/// Logs a received request as every handler does: "收到消息: ", then the request on lines of its
/// own, with its line breaks kept and every other control character written out.
void LogReceivedRequest(TLog& log, std::string_view request);
