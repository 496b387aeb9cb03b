#pragma once

#include <string>

/// The process-wide objects of the server, made in start-up order by the constructor and freed in
/// exit order by the destructor: the hotel-code option, the log file, the system options and the
/// record store.
class TGlobalObjects {
public:
    /// `dataDir` holds Option.ini, the log and the database; `programDir` holds Setup.ini. Both end
    /// with a separator.
    TGlobalObjects(const std::string& dataDir, const std::string& programDir);
    ~TGlobalObjects();
    TGlobalObjects(const TGlobalObjects&) = delete;
    TGlobalObjects& operator=(const TGlobalObjects&) = delete;
};
