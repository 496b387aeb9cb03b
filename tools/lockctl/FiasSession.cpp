#include "tools/lockctl/FiasSession.h"

#include "base/Clock.h"
#include "base/CodePage.h"
#include "fias/FiasKeyRequest.h"
#include "net/BoundedIo.h"

namespace {

TFiasRecord Stamped(const char* type)
{
    const TDateTime now = Clock::SystemNow();
    TFiasRecord record{type, {}};
    record.Add("DA", FiasDate(now)).Add("TI", FiasTime(now));
    return record;
}

} // namespace

TFiasPeer::TFiasPeer(TSocketHandle socket, std::string codePage, std::chrono::milliseconds sendBound,
                     std::ostream& transcript)
    : Socket_(socket), CodePage_(std::move(codePage)), SendBound_(sendBound), Transcript_(transcript)
{
}

bool TFiasPeer::Send(const TFiasRecord& record)
{
    const std::string text = record.Text();
    Transcript_ << "> " << text << "\n";
    const std::string bytes = '\x02' + CodePage::FromUtf8(text, CodePage_) + '\x03';
    if (SendAll(Socket_, bytes, SendBound_).State == TIoResult::TState::Moved)
        return true;
    Problem = "the link closed";
    return false;
}

std::optional<TFiasRecord> TFiasPeer::Await(const std::string& type, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (!Pending_.empty()) {
            const std::optional<TFiasRecord> record = TFiasRecord::Parse(Pending_.front());
            Pending_.pop_front();
            if (record && record->Type == type)
                return record;
        }
        char buffer[4096];
        const TIoResult received = ReceiveWithin(Socket_, buffer, TimeLeft(deadline));
        if (received.State == TIoResult::TState::Late) {
            Problem = "no " + type + " within " + std::to_string(timeout.count() / 1000) + " s";
            return std::nullopt;
        }
        if (received.State != TIoResult::TState::Moved) {
            Problem = "the link closed before " + type
                      + (received.State == TIoResult::TState::Failed ? " (" + SocketErrorText(received.Error) + ")"
                                                                     : "");
            return std::nullopt;
        }
        for (const std::string& bytes : Framer_.Feed(std::string_view(buffer, received.Bytes))) {
            Pending_.push_back(CodePage::ToUtf8(bytes, CodePage_));
            Transcript_ << "< " << Pending_.back() << "\n";
        }
    }
}

bool TFiasPeer::Handshake(std::chrono::milliseconds timeout)
{
    return Send(Stamped("LS")) && Await("LA", timeout);
}

TFiasSessionResult RunFiasSession(TSocketHandle socket, const TFiasRecord& request, const std::string& codePage,
                                  std::chrono::milliseconds timeout, std::ostream& transcript)
{
    TFiasPeer peer(socket, codePage, timeout, transcript);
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
