#include "net/ListeningSocket.h"

#include <stdexcept>

#include <asio.hpp>

#include "net/SocketOptions.h"

namespace {

// The kernel caps it at net.core.somaxconn. A short backlog makes a burst of peers wait a second
// or more in SYN retries.
constexpr int Backlog = 65535;

} // namespace

TSocket BindListeningSocket(int port, const std::string& address)
{
    if (port < 0 || port > 65535)
        throw std::runtime_error("Invalid port number " + std::to_string(port) + ".");
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io);
    asio::error_code error;
    const asio::ip::address host =
        address.empty() ? asio::ip::address_v4::any() : asio::ip::make_address(address, error);
    const asio::ip::tcp::endpoint local(host, static_cast<uint16_t>(port));
    if (!error)
        acceptor.open(local.protocol(), error);
    if (!error)
        acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
    // Dual-stack whatever the system's default, so that "::" means every local address.
    if (!error && host.is_v6())
        acceptor.set_option(asio::ip::v6_only(false), error);
    if (!error)
        acceptor.bind(local, error);
    if (!error)
        error = asio::error_code(KeepAlive(acceptor.native_handle()), asio::system_category());
    if (!error)
        acceptor.listen(Backlog, error);
    if (!error)
        acceptor.non_blocking(true, error);
    if (error == asio::error::address_in_use)
        throw std::runtime_error("Could not bind socket. Address and port are already in use.");
    if (error)
        throw std::runtime_error("Could not bind socket. " + error.message());
    return TSocket(acceptor.release());
}
