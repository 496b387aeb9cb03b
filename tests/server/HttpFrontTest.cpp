// What the HTTP(S) front makes of the connections it takes, seen from the thread that serves them.
#include "server/HttpFront.h"

#include <gtest/gtest.h>

#include <future>

#include <httplib.h>

#include "net/ListeningSocket.h"
#include "net/SocketApi.h"
#include "support/NoDelay.h"
#include "support/TcpClient.h"

using namespace std::chrono_literals;

// Without TCP_NODELAY the body of each answer on a kept-alive connection waits for the browser's
// delayed acknowledgement of its head, tens of milliseconds.
TEST(HttpFront, TheConnectionsItServesSendSmallAnswersAtOnce)
{
    const TSocket listening = BindListeningSocket(0, "127.0.0.1");
    std::promise<bool> atOnce;
    THttpFront front({}, nullptr, [&atOnce](httplib::Stream& stream, bool, bool& closed) {
        atOnce.set_value(SendsAtOnce(stream.socket()));
        closed = true;
        return false;
    });
    TcpClient browser(BoundPort(listening.Handle()));
    front.Take(::accept(listening.Handle(), nullptr, nullptr));
    browser.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::future<bool> told = atOnce.get_future();
    ASSERT_EQ(told.wait_for(10s), std::future_status::ready) << "the request never reached a serving thread";
    EXPECT_TRUE(told.get());
}
