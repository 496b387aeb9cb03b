#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// The web console: section "Web" of Option.ini, read at start-up.
struct TWebSetting {
    /// 0: no console.
    uint16_t Port = 0;
    /// The local address to bind: this machine only unless the setting says otherwise.
    std::string ListenAddress = "127.0.0.1";
    /// Both set: HTTPS only, with this certificate chain and private key (PEM files).
    std::string CertFile;
    std::string KeyFile;
    /// Host names the console answers to besides its address and `localhost`, in lower case.
    std::vector<std::string> Names;
    /// Why the section cannot be used, naming the file, the key and the value; empty when it can.
    std::string Error;

    /// Reads [Web]; a missing file or key gives the default. Relative file names are taken from
    /// Option.ini's folder.
    static TWebSetting Read(const std::string& optionFile);

    bool On() const { return Port != 0; }
    bool Https() const { return !CertFile.empty(); }
    /// Whether a password typed into the console crosses a network unencrypted: plain HTTP on an
    /// address other than loopback.
    bool PasswordsInClear() const;
};
