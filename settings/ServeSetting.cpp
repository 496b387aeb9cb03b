#include "settings/ServeSetting.h"

#include "settings/SettingsCheck.h"

TServeSetting TServeSetting::Read(const std::string& optionFile, const TServedKind& kind)
{
    TServeSetting setting;
    setting.Access = TAccessSetting::Read(optionFile);
    setting.Web = TWebSetting::Read(optionFile);
    if (kind.Encoder) {
        setting.Fias = TFiasSetting::Read(optionFile);
        setting.RoomKeys = TRoomKeysSetting::Read(optionFile);
    }
    return setting;
}
