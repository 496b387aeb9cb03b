#include "store/LogFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/Clock.h"
#include "base/CodePage.h"
#include "base/DateTime.h"
#include "base/Descriptor.h"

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
    const TDescriptor file(::open(FileName_.c_str(),
                                O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW, 0644));
    if (file.Fd() < 0)
        return errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    // While another process holds the file for writing, the entry is lost rather than waited for.
    if (::flock(file.Fd(), LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? "another program holds it" : std::strerror(errno);
    size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(file.Fd(), line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::string reason = n < 0 ? std::strerror(errno) : "nothing could be written";
            // Appending leaves the offset at the end of the part written: that part is taken back,
            // so the next entry starts a line of its own. The lock keeps other writers out meanwhile.
            const off_t end = ::lseek(file.Fd(), 0, SEEK_CUR);
            if (written > 0 && end >= static_cast<off_t>(written))
                (void)!::ftruncate(file.Fd(), end - static_cast<off_t>(written));
            return reason;
        }
        written += static_cast<size_t>(n);
    }
    return {};
}
