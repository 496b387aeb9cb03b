#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/Log.h"

/// The daily log: one plain-text file per program start, each entry time-stamped and ended by
/// CR LF, written in the 8-bit code page. Nothing it does ever fails its caller: an entry that
/// cannot be written whole is lost, and the file keeps only whole entries.
class TLogFile : public TLog {
public:
    /// Told once when entries start to be lost, with the file and what is wrong, and once (with the
    /// empty text) when they are written again.
    using TTroubleReport = std::function<void(const std::string& fileName, const std::string& trouble)>;
    /// Told of each entry about records not stored that could not be written, with the number of
    /// such entries since entries started to be lost.
    using TLossReport = std::function<void(uint64_t count, std::string_view entry)>;

    /// `fileName` is the full path; the file is created by the first entry.
    explicit TLogFile(std::string fileName, TTroubleReport report = {}, TLossReport lossReport = {});

    /// Appends "yyyy-mm-dd hh:nn:ss " + message + CR LF.
    void WriteLine(std::string_view message) override;
    /// Appends the entry as WriteLine() does; one that cannot be written goes to the loss report.
    void WriteRecordLoss(std::string_view message) override;

    const std::string& FileName() const { return FileName_; }

    /// The log's name for a program started in `dir` at `startTime`: dir + "yyyymmdd.LOG".
    static std::string NameFor(const std::string& dir, double startTime);

private:
    /// Writes the entry and reports a change of trouble; false when it was lost. Under Lock_.
    bool Write(std::string_view message);
    /// Appends `line` whole or not at all; what went wrong, or the empty text.
    std::string Append(const std::string& line) const;

    const std::string FileName_;
    const TTroubleReport Report_;
    const TLossReport LossReport_;
    std::mutex Lock_;
    bool Failing_ = false;
    /// Entries about records not stored lost since entries started to be lost.
    uint64_t LostRecordEntries_ = 0;
};
