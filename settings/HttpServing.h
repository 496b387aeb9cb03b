#pragma once

#include <cstdint>
#include <string>

class TIniFile;

/// Where one of the program's HTTP(S) services listens: what its section of Option.ini shares
/// with the other's.
struct THttpServing {
    /// 0: not served.
    uint16_t Port = 0;
    /// The local address to bind: this machine only unless the setting says otherwise.
    std::string ListenAddress = "127.0.0.1";
    /// Both set: HTTPS only, with this certificate chain and private key (PEM files).
    std::string CertFile;
    std::string KeyFile;

    bool On() const { return Port != 0; }
    bool Https() const { return !CertFile.empty(); }
    /// "https://address:port" (an IPv6 address in brackets) with the port bound, as the operator is told.
    std::string Address(int port) const;

    /// Reads Port, ListenAddress, CertFile and KeyFile of `section`; relative file names are taken
    /// from `optionFile`'s folder. Throws TBadSetting naming the key at fault.
    void ReadFrom(const TIniFile& ini, const char* section, const std::string& optionFile);
};
