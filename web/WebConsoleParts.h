#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "net/PeerList.h"
#include "server/FrontLimits.h"
#include "server/SteadyClock.h"
#include "settings/WebSetting.h"

class TLog;
class TOperatorSettings;

/// What the console works with beside the run it serves next to.
struct TWebConsoleParts {
    TWebSetting Setting;
    /// [Access] AllowedPeers; empty: every peer.
    TPeerList AllowedPeers;
    /// The hotel code and the administrator password, checked and changed as the window's dialogs do.
    TOperatorSettings* Operator = nullptr;
    /// The daily log, which hears of every change of them.
    std::shared_ptr<TLog> Log;
    /// Today's log, shown read-only.
    std::string LogFileName;
    TSteadyClock Now = std::chrono::steady_clock::now;
    /// How long a browser waits for a card operation behind the other requests on the lane.
    std::chrono::milliseconds LaneWait{30000};
    /// What a browser's connections may take.
    TFrontLimits Limits;
};
