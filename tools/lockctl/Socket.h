#pragma once

/// An owned file descriptor (a socket here), closed when the object goes.
class TSocket {
public:
    TSocket() = default;
    explicit TSocket(int fd) : Fd_(fd) {}
    ~TSocket();
    TSocket(TSocket&& other) noexcept;
    TSocket& operator=(TSocket&& other) noexcept;
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;

    int Fd() const { return Fd_; }
    bool Valid() const { return Fd_ >= 0; }
    void Close();

private:
    int Fd_ = -1;
};

/// Raises the soft limit of open files to the hard limit; returns the soft limit now in force.
long long RaiseOpenFileLimit();
