#include "store/LogFile.h"

#include <system_error>

#include "base/Clock.h"
#include "base/CodePage.h"
#include "base/DateTime.h"
#include "base/PlatformFile.h"

TLogFile::TLogFile(std::string fileName, TTroubleReport report, TLossReport lossReport)
    : FileName_(std::move(fileName)), Report_(std::move(report)), LossReport_(std::move(lossReport))
{
}

std::string TLogFile::NameFor(const std::string& dir, double startTime)
{
    return dir + FormatCompactDate(startTime) + ".LOG";
}

void TLogFile::WriteLine(std::string_view message)
{
    std::lock_guard lock(Lock_);
    Write(message);
}

void TLogFile::WriteRecordLoss(std::string_view message)
{
    std::lock_guard lock(Lock_);
    // The log is on the same disk as the records, often: a full disk would lose both silently.
    if (!Write(message) && LossReport_)
        LossReport_(++LostRecordEntries_, message);
}

bool TLogFile::Write(std::string_view message)
{
    std::string line = FormatDateTime(Clock::Now());
    line += ' ';
    line += CodePage::FromUtf8(message);
    line += "\r\n";
    const std::string trouble = Append(line);
    if (trouble.empty() == Failing_) {
        Failing_ = !trouble.empty();
        LostRecordEntries_ = 0;
        if (Report_)
            Report_(FileName_, trouble);
    }
    return trouble.empty();
}

std::string TLogFile::Append(const std::string& line) const
{
    // Non-blocking: a FIFO put at the log's path must not hold up every request. Not through a
    // link: a link to a device would swallow the entries.
    TPlatformFile file;
    if (const TFileError error = TPlatformFile::Open(FileName_, TPlatformFile::TUse::Append, file))
        return error.Code == std::errc::too_many_symbolic_link_levels ? "it is a symbolic link" : error.Code.message();
    // While another process holds the file for writing, the entry is lost rather than waited for.
    if (const TFileError error = file.TryLockExclusive())
        return error.Code == std::errc::operation_would_block ? "another program holds it" : error.Code.message();
    // A part written is taken back, so the next entry starts a line of its own.
    if (const TFileError error = file.AppendWhole(line))
        return error.Code.message();
    return {};
}
