#pragma once

#include <string>

class TConnection;

/// What the dispatcher needs of a request handler: one object per connection, one request.
class TMessageHandler {
public:
    virtual ~TMessageHandler() = default;
    /// Handles one decoded request and answers, if at all, through SendResponse on `connection`.
    /// May throw: the dispatcher then closes the connection without an answer.
    virtual void HandleRequest(TConnection& connection, const std::string& request) = 0;
};
