#pragma once

#include <memory>
#include <string>
#include <vector>

class TInterfaceRun;
class TRequestJournal;

/// What serves beside an interface's listener while it listens (the FIAS link, the web console):
/// started in turn once the listener is up, stopped in the reverse order before it.
class TRunCompanion {
public:
    virtual ~TRunCompanion() = default;
    /// Starts beside `run`, which listens. Throws std::runtime_error saying why it cannot.
    virtual void Start(TInterfaceRun& run) = 0;
    /// Ends what Start began; does nothing when not started.
    virtual void Stop() = 0;
    /// What the operator is told once it has started.
    virtual std::vector<std::string> Lines() const = 0;
    /// What the operator is told is not serving when Start throws.
    virtual std::string Unavailable() const = 0;
    /// Its state for the operator's status bar and the console's status; empty when it has none.
    virtual std::string State() const { return {}; }
    /// The field of the console's status that tells its state ("fias", "roomKeys"); none when it
    /// has no state.
    virtual const char* StatusField() const { return nullptr; }
    /// Where the run's requests are to be noted; none when the companion needs no note of them.
    virtual std::shared_ptr<TRequestJournal> Journal() const { return nullptr; }
};

/// In the order they start.
using TRunCompanions = std::vector<std::shared_ptr<TRunCompanion>>;
