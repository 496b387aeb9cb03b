#pragma once

#include <string>

#include "host/AccessSetting.h"
#include "host/FiasSetting.h"

struct TInterfaceKindInfo;

/// How the interface serves beyond the kind's port, read from Option.ini at start-up: who may
/// connect and where to bind, and the FIAS key link.
struct TServeSetting {
    TAccessSetting Access;
    /// Off for a kind without the encoder, which the link drives.
    TFiasSetting Fias;

    static TServeSetting Read(const std::string& optionFile, const TInterfaceKindInfo& kind);
};
