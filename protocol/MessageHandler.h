#pragma once

#include <optional>
#include <string>

/// What the listener needs of a request handler: one object per connection, one request.
class TMessageHandler {
public:
    virtual ~TMessageHandler() = default;
    /// Handles one decoded request and gives the response text to send, or none when the request
    /// gets no answer. Throws only on a fault of the program, never for a bad request.
    virtual std::optional<std::string> HandleRequest(const std::string& request) = 0;
};
