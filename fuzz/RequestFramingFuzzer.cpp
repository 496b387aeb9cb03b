// Framing and decoding of whatever bytes a peer sends, as the listener meets them.
#include <cstdint>

#include "FuzzSupport.h"
#include "server/RequestFraming.h"

namespace {

// FindRequestEnd against where the first 0x00 really is.
TFrameStatus CheckFrame(std::string_view received, size_t& length)
{
    length = SIZE_MAX;
    const TFrameStatus status = FindRequestEnd(received, length);
    const size_t nul = received.find('\0');
    const std::string sizes = "size " + std::to_string(received.size()) + ", first 0x00 at "
                              + (nul == std::string_view::npos ? "none" : std::to_string(nul));
    switch (status) {
    case TFrameStatus::Complete:
        Require(nul != std::string_view::npos && length == nul, "Complete must end at the first 0x00", sizes);
        Require(length <= MaxRequestBytes, "a complete request is at most MaxRequestBytes", sizes);
        break;
    case TFrameStatus::NeedMore:
        Require(nul == std::string_view::npos && received.size() <= MaxRequestBytes,
                "NeedMore only without a 0x00 and within the limit", sizes);
        break;
    case TFrameStatus::TooLong:
        Require(nul == std::string_view::npos ? received.size() > MaxRequestBytes : nul > MaxRequestBytes,
                "TooLong only past the limit", sizes);
        break;
    }
    return status;
}

// The same bytes arriving in pieces: once a request is complete (or too long), more bytes never
// change the verdict, and NeedMore never follows either.
void CheckArrivalInPieces(std::string_view bytes)
{
    TFrameStatus settled = TFrameStatus::NeedMore;
    size_t settledLength = 0;
    for (size_t pieces = 1; pieces <= 3; ++pieces) {
        const std::string_view received = bytes.substr(0, bytes.size() * pieces / 3);
        size_t length = 0;
        const TFrameStatus status = CheckFrame(received, length);
        if (settled != TFrameStatus::NeedMore)
            Require(status == settled && (status != TFrameStatus::Complete || length == settledLength),
                    "the verdict changed as more bytes came", Printable(received));
        settled = status;
        settledLength = length;
    }
}

// DecodeRequest keeps exactly the well-formed UTF-8 (sequences of one to four bytes) and empties
// the rest.
void CheckDecode(std::string_view bytes)
{
    constexpr size_t MaxSequence = 4;
    const std::string decoded = DecodeRequest(bytes);
    const bool wellFormed = IsWellFormedUtf8(bytes, MaxSequence);
    Require(decoded == (wellFormed ? bytes : std::string_view{}),
            wellFormed ? "well-formed text was not kept as it is" : "malformed text was not emptied",
            Printable(bytes));
    const std::string_view prefix = bytes.substr(0, WellFormedUtf8Prefix(bytes, MaxSequence));
    Require(DecodeRequest(prefix) == prefix, "the well-formed prefix does not decode to itself", Printable(prefix));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckArrivalInPieces(bytes);
    size_t length = 0;
    // What the handler gets: the request before its 0x00; any bytes when framing gave up.
    CheckDecode(CheckFrame(bytes, length) == TFrameStatus::Complete ? bytes.substr(0, length) : bytes);
    return 0;
}
