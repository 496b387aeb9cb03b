#pragma once

#include <string>
#include <string_view>

/// The file work lockgate must do for each ReadCard, and nothing else: five log entries, each
/// opened or created, locked, appended and closed as its log does, into the day's log in a folder;
/// and one whole read of the simulated encoder's state file. The yardstick for ReadCard.
class TMandatedWork {
public:
    /// Throws std::runtime_error when the log folder or the state file cannot be used.
    TMandatedWork(const std::string& logDir, std::string stateFile);

    /// Does one request's work; `request` is the request's text, logged as lockgate logs it.
    void Do(std::string_view request);

private:
    void Log(std::string_view message) const;
    void ReadState();

    std::string LogFile_;
    const std::string StateFile_;
    std::string State_;
};
