#include "EchoListener.h"

std::mutex RequestLock;
std::atomic<bool> HoldReleased{true};

std::string Bytes(std::string_view text)
{
    return std::string(text) + '\0';
}

std::vector<std::unique_ptr<TcpClient>> IdlePeers(uint16_t port, int count)
{
    std::vector<std::unique_ptr<TcpClient>> idle;
    for (int i = 0; i < count; ++i)
        idle.push_back(std::make_unique<TcpClient>(port));
    return idle;
}
