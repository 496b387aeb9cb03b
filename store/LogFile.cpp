#include "store/LogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/Clock.h"
#include "base/CodePage.h"
#include "base/DateTime.h"

TLogFile::TLogFile(std::string fileName) : FileName_(std::move(fileName)) {}

std::string TLogFile::NameFor(const std::string& dir, double startTime)
{
    return dir + FormatCompactDate(startTime) + ".LOG";
}

void TLogFile::WriteLine(std::string_view message)
{
    std::lock_guard lock(Lock_);
    const int fd = ::open(FileName_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // While another process holds the file for writing, the entry is lost rather than waited for.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        std::string line = FormatDateTime(Clock::Now());
        line += ' ';
        line += CodePage::FromUtf8(message);
        line += "\r\n";
        size_t written = 0;
        while (written < line.size()) {
            const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            written += static_cast<size_t>(n);
        }
    }
    ::close(fd);
}
