#pragma once

#include <string>

#include "settings/AccessSetting.h"
#include "settings/FiasSetting.h"
#include "settings/RoomKeysSetting.h"
#include "settings/WebSetting.h"

struct TServedKind;

/// How the interface serves beyond the kind's port, read from Option.ini at start-up: who may
/// connect and where to bind, the FIAS key link, the web console and the room-key API.
struct TServeSetting {
    TAccessSetting Access;
    /// Off for a kind without the encoder, which the link drives.
    TFiasSetting Fias;
    /// The web console, for every kind.
    TWebSetting Web;
    /// Off for a kind without the encoder, whose cards the API cuts.
    TRoomKeysSetting RoomKeys;

    static TServeSetting Read(const std::string& optionFile, const TServedKind& kind);
};
