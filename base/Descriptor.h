#pragma once

#include <utility>

/// A file descriptor closed however its scope ends, unless released. The POSIX half's own type:
/// the platform modules and the sockets keep it to themselves.
class TDescriptor {
public:
    explicit TDescriptor(int fd) : Fd_(fd) {}
    ~TDescriptor();
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    TDescriptor(TDescriptor&& other) noexcept : Fd_(other.Release()) {}
    TDescriptor& operator=(TDescriptor&& other) noexcept
    {
        TDescriptor old(std::exchange(Fd_, other.Release()));
        return *this;
    }

    int Fd() const { return Fd_; }
    int Release() { return std::exchange(Fd_, -1); }

private:
    int Fd_;
};
