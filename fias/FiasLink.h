#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/DateTime.h"
#include "fias/FiasFramer.h"
#include "fias/FiasRecord.h"

class TLog;

/// What the owner of a link's connection does next, step by step in the order given.
struct TFiasStep {
    enum class TKind {
        /// Write Bytes to the peer.
        Send,
        /// Carry out Request (KR, KD or KZ) on the request lane, then send what Answer() gives
        /// for its KA, before any later step.
        Carry,
        /// Close the connection; no step follows.
        Close,
    };
    TKind Kind = TKind::Send;
    std::string Bytes;
    TFiasRecord Request;
};

/// One connection of the FIAS key link, without the connection: it is fed the bytes that arrive
/// and says what to send, which key requests to carry out and when to close. Records travel in
/// the link's code page and are UTF-8 here; every record received and sent is logged.
class TFiasLink {
public:
    /// `codePage`: the peer's text encoding (an iconv name); `version`: what LD tells the peer.
    TFiasLink(std::string codePage, std::string version, std::shared_ptr<TLog> log,
              std::function<TDateTime()> now);

    /// The bytes to send as soon as the connection is made: LS.
    std::string Start();
    /// Takes the bytes as they arrive, in pieces of any size.
    std::vector<TFiasStep> Feed(std::string_view bytes);
    /// The bytes to send before closing the connection of our own accord: LE.
    std::string End();
    /// The bytes of an answer (a KA) to send.
    std::string Answer(const TFiasRecord& record);

    /// The link's description, as it answers an LS: LD, one LR per record type, LA.
    std::vector<TFiasRecord> Description() const;

private:
    /// What one record's text calls for.
    void Take(const std::string& bytes, std::vector<TFiasStep>& steps);
    /// Logs the record and gives its bytes on the wire.
    std::string Frame(const TFiasRecord& record);
    /// A record of `type` with DA and TI of now.
    TFiasRecord Stamped(const char* type) const;

    const std::string CodePage_;
    const std::string Version_;
    const std::shared_ptr<TLog> Log_;
    const std::function<TDateTime()> Now_;
    TFiasFramer Framer_;
    bool Closed_ = false;
};
