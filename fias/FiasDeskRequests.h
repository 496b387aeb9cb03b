#pragma once

#include <string>
#include <vector>

#include "cards/IssueCardRequest.h"
#include "fias/FiasAnswer.h"
#include "fias/FiasDeskClient.h"
#include "fias/FiasDesks.h"

/// The XML requests that carry out a key request at another desk, as a PMS would send them to
/// that desk's XML port: an IssueCard for `card`, or a ReadCard or EraseCard (`type`).
std::string DeskIssueCardRequest(const TIssueCardRequest& card);
std::string DeskRequest(const std::string& type);

/// The outcome of a key request of `type` (KR, KD, KZ; a KR that wanted `keys` keys) that `desk`
/// answered with `replies`, one per XML request sent, in order; only the last may be a failure.
/// A read there gives only the card number.
TFiasOutcome DeskOutcome(const std::string& type, int keys, const std::vector<TDeskReply>& replies,
                         const TDesk& desk);

/// Whether a reply means the desk's operation succeeded (ResultCode 200).
bool DeskSucceeded(const TDeskReply& reply);
