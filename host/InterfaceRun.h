#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "host/InterfaceKind.h"
#include "host/Listener.h"
#include "host/ServeSetting.h"
#include "protocol/CardOperations.h"

class TFiasPort;
class TRunCompanion;

/// Where a run of the interface reports: the window's memo and error box, or standard output and
/// standard error without a window. The FIAS link's lines come from the link's own thread.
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
    /// the peers the access setting admits; its refusals go to the context's log. A `companion`
    /// serves beside the listener, and its journal hears of every request.
    TInterfaceRun(TInterfaceKind kind, const TCardContext& context, std::mutex& requestLock, TRunOutput output,
                  const TServeSetting& setting = {}, std::shared_ptr<TRunCompanion> companion = nullptr);
    ~TInterfaceRun();

    /// Shows the kind's start line, then starts listening on the kind's port and shows what the
    /// access setting restricts, then starts the FIAS link when one is set, then the companion; a
    /// failure to bind is
    /// shown as an error, followed by a line saying that nothing listens. An access setting that
    /// cannot be used is shown as an error instead, and nothing starts. False when nothing listens.
    bool Start();
    /// Ends the companion and the FIAS link and stops listening. False when the request being handled did not end
    /// in time: the error "Terminate Thread Timeout" is shown instead of the stop line.
    bool Stop();

    TListener& Listener() { return Listener_; }
    /// What the operator is told of the listener: the port it serves, or that nothing listens and why.
    std::string State() const;
    /// The FIAS link's mode, address and whether a PMS is linked; empty without a link.
    std::string LinkState() const;
    const TCardContext& Context() const { return Context_; }
    TInterfaceKind Kind() const { return KindId_; }

private:
    /// Starts the FIAS link beside the listener; false, with the error shown, when its port cannot
    /// be bound.
    bool StartLink();
    /// Starts the companion; false, with the error shown and nothing serving, when it cannot.
    bool StartCompanion();

    const TInterfaceKind KindId_;
    const TInterfaceKindInfo& Kind_;
    const int32_t Port_;
    const TCardContext Context_;
    const TRunOutput Output_;
    const TServeSetting Setting_;
    const std::shared_ptr<TRunCompanion> Companion_;
    TListener Listener_;
    std::unique_ptr<TFiasPort> Link_;
    /// Why nothing listens, once a start has failed.
    std::string Failure_;
};
