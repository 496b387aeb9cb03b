#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/Socket.h"
#include "net/WakeEvent.h"
#include "settings/DeskList.h"

/// Another desk's XML port on loopback: each connection gets the answer `serve` gives to the request
/// (nothing: closed unanswered), or no answer at all while Silent is set.
class DeskPort {
public:
    explicit DeskPort(std::function<std::optional<std::string>(const std::string&)> serve);
    ~DeskPort();

    TDesk Desk(const std::string& id) const { return {id, "127.0.0.1", Port}; }

    uint16_t Port = 0;
    std::atomic<bool> Silent = false;

private:
    void Run();

    std::function<std::optional<std::string>(const std::string&)> Serve_;
    TSocket Listening_;
    TWakeEvent Stop_;
    std::thread Thread_;
    std::vector<TSocket> Silenced_;
};
