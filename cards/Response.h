#pragma once

#include <cstdint>
#include <string>

/// The door-lock response record: one per request, empty until the handler fills it.
struct TResponse {
    /// No request fills it; the element is always sent empty.
    std::string RequestID;
    std::string ResultCode;
    std::string ResultMessage;
    int64_t CardNo = 0;
};

/// The DoorResponse document: no declaration, no white space, fields inserted as they stand.
std::string ResponseToXml(const TResponse& response);
