// The INI file that holds the simulated encoder's whole state.
#pragma once

#include <SimpleIni.h>

#include <cstdint>
#include <string>

namespace hotellock {

// HOTELLOCK_SIM_FILE, else Db/EncoderSim.ini beside the running program.
std::string stateFilePath();

// An exclusive lock on "<state>.lock", held for one read-modify-write.
// The state file itself is replaced by rename, so it cannot carry the lock.
class StateLock {
public:
    explicit StateLock(const std::string& statePath);
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    // The system's handle of the lock file (a descriptor here); -1 without one.
    std::intptr_t handle_ = -1;
};

// One snapshot of the file. Anything unreadable (missing, not a regular file,
// too big, unparsable) reads as an empty file, so every key takes its default.
class StateFile {
public:
    explicit StateFile(std::string path);

    // The trimmed value, or nullptr when the key is absent.
    const char* get(const char* section, const char* key) const;
    // Records a change only when the text differs, so unchanged state is never rewritten.
    void set(const char* section, const char* key, const std::string& value);
    // Replaces the file atomically (temporary file, then rename). False when it could not.
    bool save();

private:
    std::string path_;
    CSimpleIniA ini_{true, false, false};
    bool changed_ = false;
};

} // namespace hotellock
