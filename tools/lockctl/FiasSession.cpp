#include "tools/lockctl/FiasSession.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <poll.h>
#include <sys/socket.h>

#include "base/CodePage.h"
#include "fias/FiasKeyRequest.h"

namespace {

using Clock = std::chrono::steady_clock;

TDateTime LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::localtime_r(&now, &parts);
    return EncodeDateTime({parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                           parts.tm_sec, 0})
        .value_or(0);
}

TFiasRecord Stamped(const char* type)
{
    const TDateTime now = LocalNow();
    TFiasRecord record{type, {}};
    record.Add("DA", FiasDate(now)).Add("TI", FiasTime(now));
    return record;
}

} // namespace

TFiasPeer::TFiasPeer(int fd, std::string codePage, std::ostream& transcript)
    : Fd_(fd), CodePage_(std::move(codePage)), Transcript_(transcript)
{
}

bool TFiasPeer::Send(const TFiasRecord& record)
{
    const std::string text = record.Text();
    Transcript_ << "> " << text << "\n";
    const std::string bytes = '\x02' + CodePage::FromUtf8(text, CodePage_) + '\x03';
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(Fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Problem = "the link closed";
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::optional<TFiasRecord> TFiasPeer::Await(const std::string& type, std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        while (!Pending_.empty()) {
            const std::optional<TFiasRecord> record = TFiasRecord::Parse(Pending_.front());
            Pending_.pop_front();
            if (record && record->Type == type)
                return record;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd ready{Fd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) == 0) {
            Problem = "no " + type + " within " + std::to_string(timeout.count() / 1000) + " s";
            return std::nullopt;
        }
        char buffer[4096];
        const ssize_t n = ::recv(Fd_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Problem = "the link closed before " + type + (n < 0 ? std::string(" (") + std::strerror(errno) + ")" : "");
            return std::nullopt;
        }
        for (const std::string& bytes : Framer_.Feed(std::string_view(buffer, static_cast<size_t>(n)))) {
            Pending_.push_back(CodePage::ToUtf8(bytes, CodePage_));
            Transcript_ << "< " << Pending_.back() << "\n";
        }
    }
}

bool TFiasPeer::Handshake(std::chrono::milliseconds timeout)
{
    return Send(Stamped("LS")) && Await("LA", timeout);
}

TFiasSessionResult RunFiasSession(int fd, const TFiasRecord& request, const std::string& codePage,
                                  std::chrono::milliseconds timeout, std::ostream& transcript)
{
    TFiasPeer peer(fd, codePage, transcript);
    TFiasSessionResult result;
    if (!peer.Handshake(timeout) || !peer.Send(request)) {
        result.Problem = peer.Problem;
        return result;
    }
    result.Answer = peer.Await("KA", timeout);
    result.Problem = peer.Problem;
    if (result.Answer)
        peer.Send(TFiasRecord{"LE", {}});
    return result;
}
