#pragma once

#include <stdexcept>

/// A guest record that cannot be written as a document (its GenderID is no whole number): the
/// police request gets no answer.
class TGuestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
