#pragma once

/// A response with the result of an operation: "200" and `successMessage`, or "500" and
/// `failureMessage`. Every response record of the request handlers has these two fields.
template <typename Response>
Response Outcome(bool success, const char* successMessage, const char* failureMessage)
{
    Response response;
    response.ResultCode = success ? "200" : "500";
    response.ResultMessage = success ? successMessage : failureMessage;
    return response;
}
