#include "protocol/RequestLog.h"

#include <string>

#include "base/ControlText.h"
#include "base/Log.h"

void LogReceivedRequest(TLog& log, std::string_view request)
{
    // Nothing in a request may drive the terminal of whoever reads the log.
    log.WriteLine("收到消息: \r\n" + EscapeControls(request, TLineBreaks::Keep));
}
