#pragma once

#include <memory>
#include <string>
#include <vector>

class TInterfaceRun;
class TRequestJournal;

/// What serves beside an interface's listener while it listens (the web console): started once
/// the listener and the FIAS link are up, stopped before them.
class TRunCompanion {
public:
    virtual ~TRunCompanion() = default;
    /// Starts beside `run`, which listens. Throws std::runtime_error saying why it cannot.
    virtual void Start(TInterfaceRun& run) = 0;
    /// Ends what Start began; does nothing when not started.
    virtual void Stop() = 0;
    /// What the operator is told once it has started.
    virtual std::vector<std::string> Lines() const = 0;
    /// Where the run's requests are to be noted; none when the companion needs no note of them.
    virtual std::shared_ptr<TRequestJournal> Journal() const = 0;
};
