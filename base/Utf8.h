#pragma once

#include <cstddef>
#include <string_view>

/// Length in bytes (1 to 4) of the well-formed UTF-8 character at the start of `bytes`; 0 when
/// none starts there: a stray continuation byte, a cut-off sequence, an overlong form, a
/// surrogate or a value past U+10FFFF.
size_t Utf8CharacterLength(std::string_view bytes);

/// Length of the UTF-8 sequence that `lead` begins, well-formed or not (1 for a stray byte): what
/// a conversion skips past a sequence it cannot read.
size_t Utf8SequenceLength(unsigned char lead);
