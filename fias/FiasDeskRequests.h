#pragma once

#include <string>
#include <vector>

#include "fias/FiasAnswer.h"
#include "server/DeskClient.h"

struct TDesk;

/// The outcome of a key request of `type` (KR, KD, KZ; a KR that wanted `keys` keys) that `desk`
/// answered with `replies`, one per XML request sent, in order; only the last may be a failure.
/// A read there gives only the card number.
TFiasOutcome DeskOutcome(const std::string& type, int keys, const std::vector<TDeskReply>& replies, const TDesk& desk);
