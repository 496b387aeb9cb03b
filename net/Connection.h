#pragma once

#include <string>
#include <string_view>

/// One accepted TCP connection as a request handler sees it: the handler answers through it.
class TConnection {
public:
    virtual ~TConnection() = default;
    /// Takes all bytes, to be sent in order (a peer socket sends what does not fit its buffer
    /// later, without waiting here); throws std::system_error when the peer has gone.
    virtual void Write(std::string_view bytes) = 0;
};

/// Sends a response: its UTF-8 bytes and one 0x00, in pieces of at most 32768 bytes. A failed
/// write (the peer has gone) is dropped; the caller goes on as if it had been sent.
void SendResponse(TConnection& connection, const std::string& response);
