#pragma once

#include <cstdint>
#include <string>

#include "cards/IssueCardRequest.h"
#include "server/DeskClient.h"

struct TDesk;

/// The XML requests that carry out a key request at another desk, as a PMS would send them to
/// that desk's XML port: an IssueCard for `card`, or a ReadCard or EraseCard (`type`).
std::string DeskIssueCardRequest(const TIssueCardRequest& card);
std::string DeskRequest(const std::string& type);

/// What one desk's reply says.
struct TDeskResult {
    /// A DoorResponse with a ResultCode of 200 or 500 and a card number.
    bool Readable = false;
    /// ResultCode 200.
    bool Ok = false;
    int64_t CardNo = 0;
};

TDeskResult ReadDeskReply(const TDeskReply& reply);

/// Whether a reply means the desk's operation succeeded (ResultCode 200).
bool DeskSucceeded(const TDeskReply& reply);

/// Why the desk's reply is a failure: the desk, and what went wrong on the way when it gave no
/// readable answer.
std::string DeskTrouble(const TDeskReply& reply, const TDesk& desk);
