#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cards/MemberResponse.h"
#include "cards/MessageHandler.h"

namespace pugi {
class xml_node;
}

class TBaseMember;
class TLog;

/// What the member-card handler works with.
struct TMemberContext {
    std::shared_ptr<TLog> Log;
    /// Empty when the program has no member-card device: every write and read then fails.
    std::shared_ptr<TBaseMember> Device;
};

/// The member-card interface's request handler: reads a WriteMemberCard or ReadMemberCard request,
/// calls the member-card device and answers with a DoorResponse document, logging the outcome but
/// never the card's password.
class TMemberMessageHandler : public TMessageHandler {
public:
    explicit TMemberMessageHandler(TMemberContext context);

    /// No answer for a request that cannot be read or names no known type.
    std::optional<std::string> HandleRequest(const std::string& request) override;

private:
    /// Each reads its fields, calls the device, logs the outcome line and gives the response. They
    /// throw TRequestError, before the device is called, when a field is missing or bad.
    MemberCard::TResponse HandleWrite(const pugi::xml_node& root);
    MemberCard::TResponse HandleRead(const pugi::xml_node& root);

    const TMemberContext Context_;
};
