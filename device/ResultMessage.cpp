/*
 * Finds a result code's text in two steps: the code picks a key name, and the key picks the text
 * in the message file.
 */
#include "device/ResultMessage.h"

#include "base/IniFile.h"

const char* ResultMessageKey(int16_t code)
{
    // Index -code for the named failures.
    static const char* const failures[] = {
        nullptr,
        "rlCardPlace",
        "rlMakeCardMachineConn",
        "rlCardUseForSys",
        "rlCardTypeError",
        "rlReadWriteError",
        "rlComProtOpenError",
        "rlDataCardReadOver",
        "rlParameterInvalid",
        "rlNonSupportDoing",
        "rlOtherError",
        "rlPortUseingError",
        "rlCorrespondenceError",
        "rlCardNotEmpty",
        "rlPassError",
        "rlOperationFailure",
        "rlTheCardHasBeenEncrypt",
        "rlThisIsNewCard",
    };
    if (code == 1)
        return "rlOK";
    // The bounds must match the table, whose last index is 17. Code -4 gives failures[4],
    // "rlCardTypeError"; code 0 falls through to "rlUnKnown", so the null at index 0 is not
    // returned.
    if (code <= -1 && code >= -17)
        return failures[-code];
    return "rlUnKnown";
}

std::string ReadResultMessage(const std::string& dir, int16_t code)
{
    const TIniFile messages(dir + "Db/EncodeMsg.ini");
    return messages.ReadString("2052", ResultMessageKey(code), "");
}
