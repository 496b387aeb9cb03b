// A stop of a real headless lockgate with the web console on: whenever it comes, and whatever waits
// on the request lane, the process ends within the listener's wait for the request being handled.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <thread>
#include <vector>

#include "ServerFolder.h"
#include "support/ServerProcess.h"
#include "support/TcpClient.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// The listener waits this long for the request being handled; a stop may take a second more.
constexpr int StopPromiseMs = 5000 + 1000;

/// A folder whose lockgate also serves the console, on a port of its own, with password "secret".
struct ConsoleFolder {
    ConsoleFolder()
    {
        folder.Dir.Write("Option.ini", "[SysOption]\r\nDoorlockPortNo=" + std::to_string(folder.Port)
                                           + "\r\nPassword=secret\r\n[DoorlockOption]\r\nSn=" + std::string(40, '3')
                                           + "\r\n[Web]\r\nPort=" + std::to_string(web) + "\r\n");
    }
    ServerFolder folder;
    const uint16_t web = FreeLoopbackPort();
};

/// Whether the process runs lockgate and has blocked the stop signals, which it does first thing:
/// from then on a SIGTERM is its to handle, not the default's to kill it. (The child before its exec
/// may have them blocked too.) Any of its threads tells: the one waiting for the signal has it
/// unblocked while it waits, the others inherited the block.
bool StopSignalsBlocked(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code error;
    if (std::filesystem::read_symlink(proc + "/exe", error).filename() != "lockgate")
        return false;
    for (const auto& task : std::filesystem::directory_iterator(proc + "/task", error)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigBlk:", 0) == 0 && ((std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1))
                return true;
    }
    return false;
}

/// One HTTP/1.1 exchange with the console on a connection of its own: the whole answer.
std::string Http(uint16_t port, const std::string& method, const std::string& path, const std::string& headers,
                 const std::string& body = "", int timeoutMs = 5000)
{
    TcpClient client(port);
    client.Send(method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
                + "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers + "\r\n"
                + body);
    return client.ReceiveAll(timeoutMs).value_or("");
}

/// The first group of `pattern` in `text`; empty when it does not match.
std::string Find(const std::string& text, const std::string& pattern)
{
    std::smatch match;
    return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : "";
}

// The console's stop must not be lost however early it comes, and a stop during start-up is a
// clean stop.
TEST(Stop, AStopRightAfterTheStartEndsCleanlyEveryTime)
{
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        ConsoleFolder console;
        ServerProcess server = console.folder.Start();
        // A start on a busy machine may take seconds to reach that point: the bound is the start's.
        const Clock::time_point bound = Clock::now() + 10s;
        while (!StopSignalsBlocked(server.Pid()) && Clock::now() < bound)
            std::this_thread::sleep_for(100us);
        ASSERT_TRUE(StopSignalsBlocked(server.Pid()));
        ASSERT_EQ(::kill(server.Pid(), SIGTERM), 0);
        EXPECT_EQ(server.Wait(10000), 0) << server.Stderr();
    }
}

// An encoder that takes a minute over a card holds the lane; an XML request and console card calls
// queue behind it. A SIGTERM ends it all within the promise, the console's waiters answered.
TEST(Stop, AStopWhileCallsWaitOnABusyLaneKeepsItsPromise)
{
    ConsoleFolder console;
    ServerFolder& folder = console.folder;
    ServerProcess server = folder.Start();
    ASSERT_TRUE(server.WaitUntilListening(folder.Port)) << server.Stderr();
    ASSERT_TRUE(server.WaitUntilListening(console.web)) << server.Stderr();
    const std::string login =
        Http(console.web, "POST", "/login", "Content-Type: application/x-www-form-urlencoded\r\n", "password=secret");
    const std::string cookie = Find(login, "Set-Cookie: (lockgate_session=[^;\r]+)");
    ASSERT_FALSE(cookie.empty()) << login;
    const std::string status = Http(console.web, "GET", "/api/status", "Cookie: " + cookie + "\r\n");
    const std::string csrf = Find(status, "\"csrf\":\"([^\"]+)\"");
    ASSERT_FALSE(csrf.empty()) << status;

    folder.ScriptEncoder("Opened=1\r\nDelayMs=60000\r\n");
    std::vector<std::future<std::string>> waiting;
    for (int i = 0; i < 3; ++i)
        waiting.push_back(std::async(std::launch::async,
                                     [&folder, i] { return Exchange(folder.Port, IssueCardRequest(i)).value_or(""); }));
    for (const char* path : {"/api/readcard", "/api/erasecard", "/api/readcard", "/api/readcard"})
        waiting.push_back(std::async(std::launch::async, [&, path] {
            return Http(console.web, "POST", path,
                        "Cookie: " + cookie + "\r\nX-Lockgate-CSRF: " + csrf + "\r\nContent-Type: application/json\r\n",
                        "{}", 60000);
        }));
    // Long enough for every call to be queued on the lane behind the first request.
    std::this_thread::sleep_for(500ms);

    const Clock::time_point stopped = Clock::now();
    ASSERT_EQ(::kill(server.Pid(), SIGTERM), 0);
    // The request inside the encoder cannot end: the run says so and ends all the same.
    EXPECT_EQ(server.Wait(StopPromiseMs), 1) << server.Stderr();
    EXPECT_LT(Clock::now() - stopped, std::chrono::milliseconds(StopPromiseMs));
    EXPECT_NE(server.Stderr().find("Terminate Thread Timeout"), std::string::npos) << server.Stderr();
    for (std::future<std::string>& call : waiting)
        EXPECT_EQ(call.wait_for(10s), std::future_status::ready);
}

} // namespace
