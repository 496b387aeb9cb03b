#pragma once

#include <string>
#include <vector>

#include "settings/HttpServing.h"

/// The web console: section "Web" of Option.ini, read at start-up.
struct TWebSetting : THttpServing {
    /// Host names the console answers to besides its address and `localhost`, in lower case.
    std::vector<std::string> Names;
    /// Why the section cannot be used, naming the file, the key and the value; empty when it can.
    std::string Error;

    /// Reads [Web]; a missing file or key gives the default. Relative file names are taken from
    /// Option.ini's folder.
    static TWebSetting Read(const std::string& optionFile);

    /// Whether a password typed into the console crosses a network unencrypted: plain HTTP on an
    /// address other than loopback.
    bool PasswordsInClear() const;
};
