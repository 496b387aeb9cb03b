#include "support/TcpClient.h"

bool TcpClient::ClosedByServer(int timeoutMs)
{
    const auto received = ReceiveAll(timeoutMs);
    return received && received->empty();
}

std::optional<std::string> Exchange(TcpClient& client, std::string_view request)
{
    std::string bytes(request);
    bytes += '\0';
    client.Send(bytes);
    return client.ReceiveAll();
}

std::optional<std::string> Exchange(uint16_t port, std::string_view request)
{
    TcpClient client(port);
    return Exchange(client, request);
}
