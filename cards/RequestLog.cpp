#include "cards/RequestLog.h"

#include <string>

#include "base/ControlText.h"
#include "base/Log.h"

void LogReceivedRequest(TLog& log, std::string_view request)
{
    log.WriteLine("收到消息: " + ContinuationLines(request));
}
