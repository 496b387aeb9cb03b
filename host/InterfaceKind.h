#pragma once

#include <cstdint>
#include <memory>

class TMessageHandler;
class TSysOption;
struct TCardContext;

/// Which interface the program serves.
enum class TInterfaceKind : int32_t { Doorlock = 1, Police = 2, Member = 3 };

/// Everything that differs between the interface kinds.
struct TInterfaceKindInfo {
    /// The window caption and application title.
    const char* Title;
    /// The option that holds the kind's TCP port, and its key in [SysOption].
    int32_t TSysOption::*Port;
    const char* PortKey;
    /// Shown when the kind's listener starts.
    const char* StartLine;
    /// A request handler for one connection, over the context's log and the kind's device.
    std::unique_ptr<TMessageHandler> (*CreateHandler)(const TCardContext& context);
};

const TInterfaceKindInfo& KindInfo(TInterfaceKind kind);

/// Shown when the listener has stopped, whatever the kind.
inline constexpr const char* ListenerStopLine = "接口监听服务器已经停止。";
