#include "fias/FiasFramer.h"

namespace {
constexpr char Stx = '\x02';
constexpr char Etx = '\x03';
} // namespace

std::vector<std::string> TFiasFramer::Feed(std::string_view bytes)
{
    std::vector<std::string> records;
    for (const char c : bytes) {
        if (c == Stx) {
            Inside_ = true;
            Text_.clear();
        } else if (!Inside_) {
            continue;
        } else if (c == Etx) {
            records.push_back(std::move(Text_));
            Text_.clear();
            Inside_ = false;
        } else if (Text_.size() == MaxRecord) {
            // Too long to be a record: what follows up to the next STX is no record either.
            Inside_ = false;
        } else {
            Text_ += c;
        }
    }
    return records;
}
