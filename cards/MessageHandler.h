#pragma once

#include <optional>
#include <string>

/// Where a request came from: the XML port, the FIAS link, the room-key API, the web console or
/// the operator's window.
enum class TRequestSource { Xml, Fias, RoomKeys, Console, Window };

/// What a handled request was, as the console's journal and metrics show it.
struct TRequestNote {
    /// The request's type ("IssueCard", a FIAS record type); empty when it could not be read.
    std::string Type;
    /// The room it was for, when it names one.
    std::string Room;
    /// The result code answered ("200", "500", a FIAS status); empty when nothing was answered.
    std::string Result;
    /// Who asked: an address, or the link it came over.
    std::string Peer;
    TRequestSource Source = TRequestSource::Xml;
};

/// What the listener needs of a request handler: one object per connection, one request.
class TMessageHandler {
public:
    virtual ~TMessageHandler() = default;
    /// Handles one decoded request and gives the response text to send, or none when the request
    /// gets no answer. Throws only on a fault of the program, never for a bad request.
    virtual std::optional<std::string> HandleRequest(const std::string& request) = 0;

    /// What the request handled was, as far as it could be read.
    const TRequestNote& Note() const { return Note_; }

protected:
    TRequestNote Note_;
};
