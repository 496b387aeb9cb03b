#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "cards/MessageHandler.h"
#include "net/PeerList.h"
#include "server/RunCompanion.h"
#include "settings/WebSetting.h"
#include "web/ConsoleClock.h"
#include "web/LoginThrottle.h"
#include "web/SessionTable.h"

namespace httplib {
class Request;
class Response;
class Server;
} // namespace httplib

class TOption;
class TSysOption;
class TRequestJournal;

/// What the console works with beside the run it serves next to.
struct TWebConsoleParts {
    TWebSetting Setting;
    /// [Access] AllowedPeers; empty: every peer.
    TPeerList AllowedPeers;
    /// The hotel code, saved as the option dialog saves it.
    TOption* HotelOption = nullptr;
    /// The administrator password, checked and changed as the window's dialogs do.
    TSysOption* SysOption = nullptr;
    /// Today's log, shown read-only.
    std::string LogFileName;
    TConsoleClock Now = std::chrono::steady_clock::now;
    /// How long a browser waits for a card operation behind the other requests on the lane.
    std::chrono::milliseconds LaneWait{30000};
};

/// The web console: status, card tests, settings and today's log for a desk or a service without
/// a display, on HTTP(S) beside the interface's listener. A few threads of its own serve the
/// browsers, each with read and write time limits and a bounded body, so a slow or hostile browser
/// holds at most one of them a while; card operations and saves go on the request lane.
class TWebConsole : public TRunCompanion {
public:
    explicit TWebConsole(TWebConsoleParts parts);
    ~TWebConsole() override;
    TWebConsole(const TWebConsole&) = delete;
    TWebConsole& operator=(const TWebConsole&) = delete;

    /// Binds the setting's address and port (0: a free one) and serves. Throws std::runtime_error
    /// when the certificate or key cannot be used or the port cannot be bound.
    void Start(TInterfaceRun& run) override;
    void Stop() override;
    std::vector<std::string> Lines() const override;
    std::string Unavailable() const override { return "网页控制台无法启动"; }
    std::shared_ptr<TRequestJournal> Journal() const override { return Journal_; }

    /// The bound port, once started.
    int Port() const { return Port_; }

private:
    void Route();
    /// Browsers outside [Access] AllowedPeers get nothing but a refusal.
    bool Admitted(const httplib::Request& request) const;
    std::optional<TSessionTable::TSession> SessionOf(const httplib::Request& request, bool use = true);
    /// The session of a request that changes something: its CSRF header must match. Answers 401 or
    /// 403 itself and gives none otherwise.
    std::optional<TSessionTable::TSession> ChangingSession(const httplib::Request& request,
                                                           httplib::Response& response);

    void Page(const httplib::Request& request, httplib::Response& response, const char* page);
    void Login(const httplib::Request& request, httplib::Response& response);
    void Logout(const httplib::Request& request, httplib::Response& response);
    void Health(httplib::Response& response) const;
    void Metrics(httplib::Response& response) const;
    void Status(const httplib::Request& request, httplib::Response& response);
    void Log(const httplib::Request& request, httplib::Response& response);
    void ReadCard(const httplib::Request& request, httplib::Response& response);
    void EraseCard(const httplib::Request& request, httplib::Response& response);
    void IssueCard(const httplib::Request& request, httplib::Response& response);
    /// The hotel code as the option dialog shows it, and its save.
    void ShowHotelCode(const httplib::Request& request, httplib::Response& response);
    void HotelCode(const httplib::Request& request, httplib::Response& response);
    void Password(const httplib::Request& request, httplib::Response& response);

    /// Carries `work` on the request lane and answers with what it gives; 500 when it throws, 503
    /// when the lane is closed or busy past the wait or the console stops meanwhile.
    void OnLane(const httplib::Request& request, httplib::Response& response,
                std::function<std::string(TRequestNote&)> work);
    /// Why the interface is not healthy; empty when it is.
    std::string Trouble() const;

    const TWebConsoleParts Parts_;
    const std::shared_ptr<TRequestJournal> Journal_;
    TSessionTable Sessions_;
    TLoginThrottle Throttle_;
    /// Guards the password between the console's threads: a login reads it, a change writes it.
    /// Shared with the operations on the lane, which may outlive a console that stopped waiting.
    const std::shared_ptr<std::mutex> PasswordMutex_ = std::make_shared<std::mutex>();
    TInterfaceRun* Run_ = nullptr;
    std::unique_ptr<httplib::Server> Server_;
    std::thread Thread_;
    /// Requested at Stop: ends the browsers' waits on the lane.
    std::stop_source Stopping_;
    /// Until the server's loop has returned, whether it ran or could not.
    std::shared_ptr<std::atomic<bool>> Serving_;
    int Port_ = 0;
};
