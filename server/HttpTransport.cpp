#include "server/HttpTransport.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace {

class TPlain : public THttpTransport {
public:
    explicit TPlain(TSocket socket) : THttpTransport(std::move(socket)) {}

    TIoResult Handshake() override { return {TIoResult::TState::Moved}; }
    TIoResult Receive(std::span<char> into) override
    {
        Waits_ = TPollFor::Reading;
        return ReceiveSome(Handle(), into);
    }
    TIoResult Send(std::string_view bytes) override
    {
        Waits_ = TPollFor::Writing;
        return SendSome(Handle(), bytes);
    }
    TPollFor Waits() const override { return Waits_; }

private:
    TPollFor Waits_ = TPollFor::Reading;
};

// OpenSSL's own socket BIO writes with write(), which raises SIGPIPE on a browser that has gone:
// this one goes through the project's sockets, which never signal.
int BioWrite(BIO* bio, const char* bytes, int size)
{
    BIO_clear_retry_flags(bio);
    const TIoResult sent = SendSome(static_cast<TSocketHandle>(BIO_get_fd(bio, nullptr)),
                                    std::string_view(bytes, static_cast<size_t>(size)));
    if (sent.State == TIoResult::TState::NotNow)
        BIO_set_retry_write(bio);
    return sent.State == TIoResult::TState::Moved ? static_cast<int>(sent.Bytes) : -1;
}

int BioRead(BIO* bio, char* into, int size)
{
    BIO_clear_retry_flags(bio);
    const TIoResult received =
        ReceiveSome(static_cast<TSocketHandle>(BIO_get_fd(bio, nullptr)), std::span(into, static_cast<size_t>(size)));
    if (received.State == TIoResult::TState::NotNow)
        BIO_set_retry_read(bio);
    if (received.State == TIoResult::TState::Closed)
        return 0;
    return received.State == TIoResult::TState::Moved ? static_cast<int>(received.Bytes) : -1;
}

const BIO_METHOD* SocketBio()
{
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                        "console socket");
        const BIO_METHOD* system = BIO_s_socket();
        BIO_meth_set_write(made, BioWrite);
        BIO_meth_set_read(made, BioRead);
        // Keeping the descriptor (BIO_set_fd, BIO_get_fd) is the system method's.
        BIO_meth_set_ctrl(made, BIO_meth_get_ctrl(system));
        BIO_meth_set_create(made, BIO_meth_get_create(system));
        BIO_meth_set_destroy(made, BIO_meth_get_destroy(system));
        return made;
    }();
    return method;
}

class TTls : public THttpTransport {
public:
    TTls(TSocket socket, SSL_CTX* context) : THttpTransport(std::move(socket)), Ssl_(SSL_new(context))
    {
        if (Ssl_ == nullptr)
            return;
        BIO* bio = BIO_new(SocketBio());
        // OpenSSL keeps a socket as an int, a SOCKET on Windows too: its value fits.
        BIO_set_fd(bio, static_cast<int>(Handle()), BIO_NOCLOSE);
        SSL_set_bio(Ssl_, bio, bio);
        SSL_set_accept_state(Ssl_);
        SSL_set_mode(Ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    }
    ~TTls() override
    {
        if (Ssl_ == nullptr)
            return;
        if (SSL_is_init_finished(Ssl_))
            SSL_shutdown(Ssl_); // the close notice, if the socket takes it now; never waited for
        SSL_free(Ssl_);
    }

    TIoResult Handshake() override
    {
        if (Ssl_ == nullptr)
            return {TIoResult::TState::Failed};
        return Outcome(SSL_do_handshake(Ssl_), TPollFor::Reading);
    }
    TIoResult Receive(std::span<char> into) override
    {
        size_t read = 0;
        const int result = SSL_read_ex(Ssl_, into.data(), into.size(), &read);
        return Outcome(result, TPollFor::Reading, read);
    }
    TIoResult Send(std::string_view bytes) override
    {
        size_t sent = 0;
        const int result = SSL_write_ex(Ssl_, bytes.data(), bytes.size(), &sent);
        return Outcome(result, TPollFor::Writing, sent);
    }
    TPollFor Waits() const override { return Waits_; }

private:
    /// What a call that returned `result` did; a renegotiating peer may make a read wait for
    /// writing and the other way round.
    TIoResult Outcome(int result, TPollFor usual, size_t moved = 0)
    {
        Waits_ = usual;
        if (result == 1)
            return {TIoResult::TState::Moved, moved};
        const int error = SSL_get_error(Ssl_, result);
        ERR_clear_error();
        switch (error) {
        case SSL_ERROR_WANT_READ:
            Waits_ = TPollFor::Reading;
            return {TIoResult::TState::NotNow};
        case SSL_ERROR_WANT_WRITE:
            Waits_ = TPollFor::Writing;
            return {TIoResult::TState::NotNow};
        case SSL_ERROR_ZERO_RETURN:
            return {TIoResult::TState::Closed};
        default:
            return {TIoResult::TState::Failed};
        }
    }

    SSL* const Ssl_;
    TPollFor Waits_ = TPollFor::Reading;
};

} // namespace

std::unique_ptr<THttpTransport> THttpTransport::Make(TSocket socket, SSL_CTX* tls)
{
    if (tls == nullptr)
        return std::make_unique<TPlain>(std::move(socket));
    return std::make_unique<TTls>(std::move(socket), tls);
}
