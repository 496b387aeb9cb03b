#include "cards/Response.h"

std::string ResponseToXml(const TResponse& response)
{
    return "<DoorResponse><RequestID>" + response.RequestID + "</RequestID><ResultCode>"
           + response.ResultCode + "</ResultCode><ResultMessage>" + response.ResultMessage
           + "</ResultMessage><CardNo>" + std::to_string(response.CardNo) + "</CardNo></DoorResponse>";
}
