#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "base/Log.h"

/// The daily log: one plain-text file per program start, each entry time-stamped and ended by
/// CR LF, written in the 8-bit code page. Nothing it does ever fails its caller.
class TLogFile : public TLog {
public:
    /// `fileName` is the full path; the file is created by the first entry.
    explicit TLogFile(std::string fileName);

    /// Appends "yyyy-mm-dd hh:nn:ss " + message + CR LF. A failure loses the entry silently.
    void WriteLine(std::string_view message) override;

    const std::string& FileName() const { return FileName_; }

    /// The log's name for a program started in `dir` at `startTime`: dir + "yyyymmdd.LOG".
    static std::string NameFor(const std::string& dir, double startTime);

private:
    const std::string FileName_;
    std::mutex Lock_;
};
