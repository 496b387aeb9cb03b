#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "cards/CardOperations.h"
#include "server/InterfaceKind.h"
#include "server/Listener.h"
#include "server/RunCompanion.h"
#include "settings/ServeSetting.h"

class TPeerAccess;

/// Where a run of the interface reports: the window's memo and error box, or standard output and
/// standard error without a window. A companion's lines may come from a thread of its own.
struct TRunOutput {
    std::function<void(const std::string&)> ShowLine;
    std::function<void(const std::string&)> ShowError;
};

/// How a run of the interface ended.
enum class TRunEnd {
    Stopped,
    /// A port could not be bound, or the settings could not be used, so nothing listened.
    NotListening,
    /// The request being handled did not end within the stop's wait: its worker may still be
    /// using the device, the log and the store.
    WorkerStuck,
};

/// The start and stop of an interface's listener, the same with a window and without.
class TInterfaceRun {
public:
    /// Handlers are made for `kind` over `context`, and handle requests under `requestLock`, from
    /// the peers the access setting admits; its refusals go to the context's log. The `companions`
    /// serve beside the listener, and the journal one of them keeps hears of every request.
    TInterfaceRun(TInterfaceKind kind, const TCardContext& context, std::mutex& requestLock, TRunOutput output,
                  const TServeSetting& setting = {}, TRunCompanions companions = {});
    ~TInterfaceRun();

    /// Shows the kind's start line, then starts listening on the kind's port and shows what the
    /// access setting restricts, then starts the companions in turn and shows their lines; a
    /// failure to bind or of a companion to start is shown as an error, followed by a line saying
    /// that nothing listens, and nothing serves. An access setting that cannot be used is shown as
    /// an error instead, and nothing starts. False when nothing listens.
    bool Start();
    /// Ends the companions, the last first, and stops listening. False when the request being
    /// handled did not end in time: the error "Terminate Thread Timeout" is shown instead of the
    /// stop line.
    bool Stop();

    TListener& Listener() { return Listener_; }
    /// What the operator is told of the listener: the port it serves, or that nothing listens and why.
    std::string State() const;
    /// What the companions tell of their state (the FIAS link's), one after the other; empty when
    /// none tells any.
    std::string CompanionState() const;
    /// Each companion's state that has one, by the console status's field for it.
    std::vector<std::pair<std::string, std::string>> CompanionStates() const;
    const TCardContext& Context() const { return Context_; }
    TInterfaceKind Kind() const { return KindId_; }
    const TServeSetting& Setting() const { return Setting_; }
    const TRunOutput& Output() const { return Output_; }
    /// What a companion that takes connections asks at each accept, with a refusal log of its own;
    /// none when every peer may connect.
    std::shared_ptr<TPeerAccess> PeerAccess() const;

private:
    /// Starts the companions in turn; false, with the error shown and nothing serving, when one
    /// cannot start.
    bool StartCompanions();
    /// Ends the companions that started, the last first.
    void StopCompanions();

    const TInterfaceKind KindId_;
    const TInterfaceKindInfo& Kind_;
    const int32_t Port_;
    const TCardContext Context_;
    const TRunOutput Output_;
    const TServeSetting Setting_;
    const TRunCompanions Companions_;
    TListener Listener_;
    /// How many of the companions have started.
    size_t Started_ = 0;
    /// Why nothing listens, once a start has failed.
    std::string Failure_;
};
