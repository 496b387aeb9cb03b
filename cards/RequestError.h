#pragma once

#include <stdexcept>

/// A request that cannot be read (bad XML, no root, a missing field, a bad date): its handling
/// stops and the dispatcher closes the connection without an answer.
class TRequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
