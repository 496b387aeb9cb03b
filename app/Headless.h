#pragma once

#include <memory>
#include <mutex>

#include "server/InterfaceRun.h"

/// Serves the interface as `setting` says without a window until SIGINT or SIGTERM: the lines the
/// window would show go to standard output; its errors, and an encoder that did not open (which
/// the window's status bar would show), to standard error. A notify service manager hears when
/// the listener is bound and when the server stops.
/// `companion` (the web console) serves beside the listener.
TRunEnd RunHeadless(TInterfaceKind kind, const TCardContext& context, std::mutex& requestLock,
                    const TServeSetting& setting, TRunCompanions companions = {});
