#include "StateFile.h"

#include <utility>

#include "StateSystem.h"

namespace hotellock {

std::string stateFilePath()
{
    const std::string env = environmentValue("HOTELLOCK_SIM_FILE");
    if (!env.empty())
        return env;
    static const std::string beside = programDir() + "/Db/EncoderSim.ini";
    return beside;
}

StateFile::StateFile(std::string path) : path_(std::move(path))
{
    ini_.SetSpaces(false);
    std::string text;
    if (readSmallFile(path_, text) && !text.empty() && ini_.LoadData(text.data(), text.size()) < 0)
        ini_.Reset();
}

const char* StateFile::get(const char* section, const char* key) const
{
    return ini_.GetValue(section, key, nullptr);
}

void StateFile::set(const char* section, const char* key, const std::string& value)
{
    const char* old = get(section, key);
    if (old != nullptr && value == old)
        return;
    ini_.SetValue(section, key, value.c_str());
    changed_ = true;
}

bool StateFile::save()
{
    if (!changed_)
        return true;
    std::string text;
    if (ini_.Save(text) < 0)
        return false;
    if (!replaceFile(path_, text))
        return false;
    changed_ = false;
    return true;
}

} // namespace hotellock
