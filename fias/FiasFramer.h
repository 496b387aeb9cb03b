#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// Cuts the bytes of a FIAS link into the texts of its records: STX (0x02), the text, ETX (0x03).
/// Bytes outside a record are ignored. An STX inside a record starts it afresh (the sender gave up
/// on the one before); a record longer than MaxRecord bytes is dropped up to the next STX.
class TFiasFramer {
public:
    static constexpr size_t MaxRecord = 8192;

    /// Takes the bytes as they arrive, in pieces of any size; gives the texts of the records they
    /// complete, in order.
    std::vector<std::string> Feed(std::string_view bytes);

private:
    bool Inside_ = false;
    std::string Text_;
};
