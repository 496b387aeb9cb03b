#include "host/ServeSetting.h"

#include "host/InterfaceKind.h"

TServeSetting TServeSetting::Read(const std::string& optionFile, const TInterfaceKindInfo& kind)
{
    TServeSetting setting;
    setting.Access = TAccessSetting::Read(optionFile);
    setting.Web = TWebSetting::Read(optionFile);
    if (kind.Encoder)
        setting.Fias = TFiasSetting::Read(optionFile);
    return setting;
}
