#pragma once
// What the listener's tests share: a handler that echoes, a listener on it, idle peers.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cards/MessageHandler.h"
#include "server/Listener.h"
#include "support/TcpClient.h"

/// Held around each request by every listener of these tests.
extern std::mutex RequestLock;

/// Ends the "hold" requests, which stand for a request stuck in the device.
extern std::atomic<bool> HoldReleased;

/// Answers "got:" + the request; "throw" makes it fail, "slow" makes it take a while, "hold" waits
/// for HoldReleased, "silent" gets no answer.
class EchoHandler : public TMessageHandler {
public:
    explicit EchoHandler(std::vector<std::string>& seen, std::mutex& mutex) : Seen_(seen), Mutex_(mutex) {}
    std::optional<std::string> HandleRequest(const std::string& request) override
    {
        {
            std::lock_guard lock(Mutex_);
            Seen_.push_back(request);
        }
        if (request == "throw")
            throw std::runtime_error("the handler broke");
        if (request == "slow")
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        while (request == "hold" && !HoldReleased)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (request == "silent")
            return std::nullopt;
        if (request == "读卡")
            return "读卡成功";
        return "got:" + request;
    }

private:
    std::vector<std::string>& Seen_;
    std::mutex& Mutex_;
};

class ListenerTest : public ::testing::Test {
protected:
    void SetUp() override { Listener.Start(0); }

    std::vector<std::string> Seen() const
    {
        std::lock_guard lock(Mutex);
        return SeenRequests;
    }

    mutable std::mutex Mutex;
    std::vector<std::string> SeenRequests;
    TListener Listener{[this] { return std::make_unique<EchoHandler>(SeenRequests, Mutex); }, RequestLock};
};

/// `text` as it goes on the wire, with its 0x00.
std::string Bytes(std::string_view text);

/// Connects `count` peers that send nothing.
std::vector<std::unique_ptr<TcpClient>> IdlePeers(uint16_t port, int count);
