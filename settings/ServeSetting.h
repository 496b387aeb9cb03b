#pragma once

#include <string>

#include "settings/AccessSetting.h"
#include "settings/FiasSetting.h"
#include "settings/WebSetting.h"

struct TServedKind;

/// How the interface serves beyond the kind's port, read from Option.ini at start-up: who may
/// connect and where to bind, the FIAS key link and the web console.
struct TServeSetting {
    TAccessSetting Access;
    /// Off for a kind without the encoder, which the link drives.
    TFiasSetting Fias;
    /// The web console, for every kind.
    TWebSetting Web;

    static TServeSetting Read(const std::string& optionFile, const TServedKind& kind);
};
