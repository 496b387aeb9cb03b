#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "settings/SettingsCheck.h"

class TMessageHandler;
class TSysOption;
struct TCardContext;

/// Which interface the program serves.
enum class TInterfaceKind : int32_t { Doorlock = 1, Police = 2, Member = 3 };

/// What the window's test command shows.
enum class TKindTest { CardDialog, GuestRecord, MemberDialog };

/// Everything that differs between the interface kinds: one row each.
struct TInterfaceKindInfo {
    /// The kind's name on the command line (--kind); its number is the enum's value.
    const char* Name;
    /// The window caption and application title.
    const char* Title;
    /// The option that holds the kind's TCP port, and its key in [SysOption].
    int32_t TSysOption::*Port;
    const char* PortKey;
    /// Shown when the kind's listener starts.
    const char* StartLine;
    /// Whether the kind drives the card encoder, whose state the window's status bar shows.
    bool Encoder;
    /// Whether requests write card records: the record store is opened, and answers wait until
    /// their records are durable.
    bool KeepsRecords;
    /// A request handler for one connection, over the context's log and the kind's device.
    std::unique_ptr<TMessageHandler> (*CreateHandler)(const TCardContext& context);
    /// The window's option command: the option dialog of the kind's device in `context`.
    void (*ShowOptions)(const TCardContext& context);
    /// Where the kind's simulated device keeps its state, which its option dialog names; none for
    /// the encoder, whose option dialog takes the hotel code.
    std::string (*StateFile)();
    /// The window's test command.
    TKindTest Test;
};

const TInterfaceKindInfo& KindInfo(TInterfaceKind kind);
/// What the settings of a run of `kind` depend on.
TServedKind ServedKind(TInterfaceKind kind);
/// The kind that `text` names, by name or number; throws std::invalid_argument listing them.
TInterfaceKind KindNamed(const std::string& text);

/// Shown when the listener has stopped, whatever the kind.
inline constexpr const char* ListenerStopLine = "接口监听服务器已经停止。";
