// The simulated encoder, driven through its state file in a temporary folder.
#include "hotellock/HotelLock.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "ProbeProcess.h"
#include "support/Environment.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using Time = std::array<unsigned short, 6>;

const std::string kCode40 = "0123456789ABCDEFGHIJ0123456789abcdefghij";
const Time kStart{2008, 5, 1, 14, 30, 0};
const Time kEnd{2008, 5, 3, 9, 5, 0};
constexpr const char* kReady = "[Encoder]\nOpened=1\n";

short openWith(const std::string& code)
{
    char buf[256] = {};
    code.copy(buf, sizeof buf);
    return EncodeA0(buf);
}

// MakeGuestCard with the reserved arguments null: a call that read them would crash.
short makeCard(unsigned short room, unsigned short copy, Time start = kStart, Time end = kEnd,
               std::array<unsigned short, 9>* cardNo = nullptr)
{
    std::array<unsigned short, 9> scratch{};
    std::array<unsigned short, 7> roomWords{room};
    return MakeGuestCard(cardNo ? cardNo->data() : scratch.data(), nullptr, 0xCDCD, nullptr, nullptr,
                         roomWords.data(), copy, nullptr, nullptr, start.data(), end.data());
}

struct ReadBack {
    short rc = 0;
    std::array<unsigned short, 9> cardNo, r4, r8;
    std::array<unsigned short, 5> r2, r5, r9;
    std::array<unsigned short, 7> room;
    unsigned short r3, copy;
    Time start, end;

    // Poisoned first, so words the call forgets to fill show up.
    ReadBack()
    {
        for (auto* a : {&cardNo, &r4, &r8})
            a->fill(0xCDCD);
        for (auto* a : {&r2, &r5, &r9})
            a->fill(0xCDCD);
        room.fill(0xCDCD);
        start.fill(0xCDCD);
        end.fill(0xCDCD);
        r3 = copy = 0xCDCD;
    }
    std::array<unsigned short, 4> serial() const { return {cardNo[0], cardNo[1], cardNo[2], cardNo[3]}; }
    bool reservedZero() const
    {
        auto zero = [](const auto& a) { return std::all_of(a.begin(), a.end(), [](auto w) { return w == 0; }); };
        return zero(r2) && zero(r4) && zero(r5) && zero(r8) && zero(r9) && r3 == 0 &&
               std::all_of(cardNo.begin() + 4, cardNo.end(), [](auto w) { return w == 0; });
    }
};

ReadBack readCard()
{
    ReadBack r;
    r.rc = ReadCard(r.cardNo.data(), r.r2.data(), &r.r3, r.r4.data(), r.r5.data(), r.room.data(), &r.copy,
                    r.r8.data(), r.r9.data(), r.start.data(), r.end.data());
    return r;
}

short clearCard()
{
    std::array<unsigned short, 9> buf{};
    return ClearCardData(buf.data());
}

// Lower-case so the tests match "ctest -R hotellock".
class hotellock : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::path(temp_.Path());
        // A missing Db folder: the first write has to create it.
        path_ = dir_ / "Db" / "EncoderSim.ini";
        SetEnvironment("HOTELLOCK_SIM_FILE", path_.string());
    }
    void TearDown() override { UnsetEnvironment("HOTELLOCK_SIM_FILE"); }

    void writeState(const std::string& text)
    {
        fs::create_directories(path_.parent_path());
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
    }
    std::string stateText() const
    {
        // On Windows an open without delete sharing (as the C++ library's is) is refused while
        // another process renames the new state over the file: it is there, so try again.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            std::ifstream in(path_, std::ios::binary);
            if (in || !fs::exists(path_) || std::chrono::steady_clock::now() > bound) {
                std::stringstream ss;
                ss << in.rdbuf();
                return ss.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // "Section.Key" -> value, from exact "Key=value" lines as other tools expect them.
    std::map<std::string, std::string> state() const
    {
        std::map<std::string, std::string> keys;
        std::istringstream in(stateText());
        std::string line, section;
        while (std::getline(in, line)) {
            // Lines end in CR LF on Windows.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.size() > 1 && line.front() == '[' && line.back() == ']')
                section = line.substr(1, line.size() - 2);
            else if (const auto eq = line.find('='); eq != std::string::npos)
                keys[section + "." + line.substr(0, eq)] = line.substr(eq + 1);
        }
        return keys;
    }

    TempDir temp_;
    fs::path dir_;
    fs::path path_;
};

TEST_F(hotellock, FortyCharacterCodeOpensAndExitCloses)
{
    EXPECT_EQ(openWith(kCode40), 1);
    auto keys = state();
    EXPECT_EQ(keys["Encoder.Opened"], "1");
    EXPECT_EQ(keys["Encoder.HotelCode"], kCode40);

    EXPECT_EQ(EncodeExit(), 1);
    keys = state();
    EXPECT_EQ(keys["Encoder.Opened"], "0");
    EXPECT_EQ(keys["Encoder.HotelCode"], kCode40);
    EXPECT_EQ(readCard().rc, -2);
}

TEST_F(hotellock, CodeOfAnyOtherLengthIsRejected)
{
    char unterminated[256];
    std::fill(std::begin(unterminated), std::end(unterminated), 'A');
    EXPECT_EQ(EncodeA0(unterminated), -8);
    EXPECT_EQ(EncodeA0(nullptr), -8);
    for (const std::string& code : {kCode40.substr(0, 39), kCode40 + "X", std::string(),
                                    kCode40.substr(0, 39) + "\n"}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(openWith(code), -8);
    }
    EXPECT_FALSE(fs::exists(path_)) << "a rejected open wrote the state";
}

TEST_F(hotellock, ScriptedOpenResultIsReturnedInsteadOfOpening)
{
    writeState("[Encoder]\nOpenResult=-3\n");
    EXPECT_EQ(openWith(kCode40), -3);
    EXPECT_EQ(state().count("Encoder.Opened"), 0u);
}

TEST_F(hotellock, ExitAlwaysSucceedsAndCloses)
{
    EXPECT_EQ(EncodeExit(), 1); // no state file yet
    EXPECT_EQ(state()["Encoder.Opened"], "0");
    writeState("[Encoder]\nConnected=0\nOpened=1\nResult=-5\n");
    EXPECT_EQ(EncodeExit(), 1);
    EXPECT_EQ(state()["Encoder.Opened"], "0");
}

// Connected, then Opened, then Present, then Result: each row fails one step
// further on, with every later check set to fail as well.
TEST_F(hotellock, ChecksFailInOrder)
{
    struct Row {
        const char* name;
        const char* state;
        short open, card;
    };
    const Row rows[] = {
        {"not connected", "[Encoder]\nConnected=0\nOpened=1\nOpenResult=-4\nResult=-5\n[Card]\nPresent=0\n", -2, -2},
        {"not opened", "[Encoder]\nOpened=0\nResult=-5\n[Card]\nPresent=0\n", 1, -2},
        {"no card", "[Encoder]\nOpened=1\nResult=-5\n[Card]\nPresent=0\n", 1, -1},
        {"scripted failure", "[Encoder]\nOpened=1\nResult=-5\n", 1, -5},
        {"scripted zero", "[Encoder]\nOpened=1\nResult=0\n", 1, 0},
        {"ready", "[Encoder]\nOpened=1\n", 1, 1},
    };
    const std::pair<const char*, short (*)()> calls[] = {
        {"MakeGuestCard", [] { return makeCard(101, 0); }},
        {"ReadCard", [] { return readCard().rc; }},
        {"ClearCardData", [] { return clearCard(); }},
    };
    for (const Row& row : rows) {
        for (const auto& [name, call] : calls) {
            SCOPED_TRACE(std::string(row.name) + ": " + name);
            writeState(row.state);
            EXPECT_EQ(call(), row.card);
            if (row.card != 1) {
                EXPECT_EQ(stateText(), row.state) << "a failed call wrote the state";
            }
        }
        SCOPED_TRACE(std::string(row.name) + ": EncodeA0");
        writeState(row.state);
        EXPECT_EQ(openWith(kCode40), row.open);
        if (row.open != 1) {
            EXPECT_EQ(stateText(), row.state);
        }
    }
}

TEST_F(hotellock, CardIsWrittenReadBackAndErased)
{
    writeState("[Encoder]\nOpened=1\n[Card]\nSerial=1A2B3C4D\n");
    std::array<unsigned short, 9> cardNo;
    cardNo.fill(0xCDCD);
    // A room above 32767 must still be written unsigned.
    ASSERT_EQ(makeCard(40001, 1, kStart, kEnd, &cardNo), 1);
    EXPECT_EQ((std::array<unsigned short, 4>{cardNo[0], cardNo[1], cardNo[2], cardNo[3]}),
              (std::array<unsigned short, 4>{0x4D, 0x3C, 0x2B, 0x1A}));
    auto keys = state();
    EXPECT_EQ(keys["Card.Blank"], "0");
    EXPECT_EQ(keys["Card.Room"], "40001");
    EXPECT_EQ(keys["Card.Start"], "2008-05-01 14:30");
    EXPECT_EQ(keys["Card.End"], "2008-05-03 09:05");
    EXPECT_EQ(keys["Card.Copy"], "1");
    EXPECT_EQ(keys["Card.Serial"], "1A2B3C4D");

    ReadBack card = readCard();
    ASSERT_EQ(card.rc, 1);
    EXPECT_EQ(card.serial(), (std::array<unsigned short, 4>{0x4D, 0x3C, 0x2B, 0x1A}));
    EXPECT_EQ(card.room[0], 40001);
    EXPECT_EQ(card.copy, 1);
    EXPECT_EQ(card.start, kStart);
    EXPECT_EQ(card.end, kEnd);
    EXPECT_TRUE(card.reservedZero());

    std::array<unsigned short, 9> buffer;
    buffer.fill(0xCDCD);
    ASSERT_EQ(ClearCardData(buffer.data()), 1);
    EXPECT_EQ(buffer, (std::array<unsigned short, 9>{}));
    keys = state();
    EXPECT_EQ(keys["Card.Blank"], "1");
    for (const char* key : {"Card.Room", "Card.Start", "Card.End", "Card.Copy"}) {
        ASSERT_EQ(keys.count(key), 1u) << key << " was removed instead of emptied";
        EXPECT_EQ(keys[key], "") << key;
    }
    EXPECT_EQ(keys["Card.Serial"], "1A2B3C4D");

    card = readCard();
    ASSERT_EQ(card.rc, 1) << "a blank card still reads";
    EXPECT_EQ(card.serial(), (std::array<unsigned short, 4>{0x4D, 0x3C, 0x2B, 0x1A}));
    EXPECT_EQ(card.room, (std::array<unsigned short, 7>{}));
    EXPECT_EQ(card.copy, 0);
    EXPECT_EQ(card.start, Time{});
    EXPECT_EQ(card.end, Time{});
    EXPECT_TRUE(card.reservedZero());
}

TEST_F(hotellock, FreshEncoderHoldsBlankCardWithDefaultSerial)
{
    EXPECT_EQ(readCard().rc, -2); // not opened yet
    ASSERT_EQ(openWith(kCode40), 1);
    const ReadBack card = readCard();
    ASSERT_EQ(card.rc, 1);
    EXPECT_EQ(card.serial(), (std::array<unsigned short, 4>{1, 0, 0, 0}));
    EXPECT_EQ(card.start, Time{});
}

TEST_F(hotellock, BadCardArgumentsAreRejectedWithoutWriting)
{
    std::array<unsigned short, 9> cardNo{};
    std::array<unsigned short, 7> room{101};
    Time start = kStart, end = kEnd;
    auto withTime = [](Time t, int word, unsigned short value) {
        t[word] = value;
        return t;
    };
    struct Row {
        const char* name;
        std::function<short()> call;
    };
    const Row rows[] = {
        {"null card number", [&] { return MakeGuestCard(nullptr, nullptr, 0, nullptr, nullptr, room.data(), 0, nullptr, nullptr, start.data(), end.data()); }},
        {"null room", [&] { return MakeGuestCard(cardNo.data(), nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, start.data(), end.data()); }},
        {"null start", [&] { return MakeGuestCard(cardNo.data(), nullptr, 0, nullptr, nullptr, room.data(), 0, nullptr, nullptr, nullptr, end.data()); }},
        {"null end", [&] { return MakeGuestCard(cardNo.data(), nullptr, 0, nullptr, nullptr, room.data(), 0, nullptr, nullptr, start.data(), nullptr); }},
        {"copy flag 2", [] { return makeCard(101, 2); }},
        {"month 13", [&] { return makeCard(101, 0, withTime(kStart, 1, 13)); }},
        {"30 February", [&] { return makeCard(101, 0, kStart, Time{2009, 2, 30, 12, 0, 0}); }},
        {"29 February, not a leap year", [&] { return makeCard(101, 0, kStart, Time{2100, 2, 29, 12, 0, 0}); }},
        {"day 0", [&] { return makeCard(101, 0, withTime(kStart, 2, 0)); }},
        {"hour 24", [&] { return makeCard(101, 0, kStart, withTime(kEnd, 3, 24)); }},
        {"minute 60", [&] { return makeCard(101, 0, withTime(kStart, 4, 60)); }},
        {"year 0", [&] { return makeCard(101, 0, withTime(kStart, 0, 0)); }},
        {"year 10000", [&] { return makeCard(101, 0, withTime(kStart, 0, 10000)); }},
        {"ReadCard null card number", [] { ReadBack r; return ReadCard(nullptr, r.r2.data(), &r.r3, r.r4.data(), r.r5.data(), r.room.data(), &r.copy, r.r8.data(), r.r9.data(), r.start.data(), r.end.data()); }},
        {"ReadCard null copy flag", [] { ReadBack r; return ReadCard(r.cardNo.data(), r.r2.data(), &r.r3, r.r4.data(), r.r5.data(), r.room.data(), nullptr, r.r8.data(), r.r9.data(), r.start.data(), r.end.data()); }},
        {"ClearCardData null buffer", [] { return ClearCardData(nullptr); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeState(kReady);
        EXPECT_EQ(row.call(), -8);
        EXPECT_EQ(stateText(), kReady);
    }
    // The edges that are valid.
    writeState(kReady);
    EXPECT_EQ(makeCard(0, 0, Time{2008, 2, 29, 0, 0, 0}, Time{2099, 12, 31, 23, 59, 0}), 1);
    EXPECT_EQ(state()["Card.End"], "2099-12-31 23:59");
}

TEST_F(hotellock, UnchangedStateIsNotRewritten)
{
    EXPECT_EQ(readCard().rc, -2);
    EXPECT_FALSE(fs::exists(path_)) << "reading created the state file";

    writeState("[Encoder]\nOpened=1\n");
    ASSERT_EQ(makeCard(7, 0), 1);
    // Backdate it: any rewrite would move the time forward.
    // Whole seconds, as some systems set no finer time.
    const auto old =
        std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
    fs::last_write_time(path_, old);

    EXPECT_EQ(makeCard(7, 0), 1);
    EXPECT_EQ(readCard().rc, 1);
    EXPECT_EQ(openWith(kCode40), 1); // changes HotelCode: rewritten
    EXPECT_NE(fs::last_write_time(path_), old);
    fs::last_write_time(path_, old);
    EXPECT_EQ(openWith(kCode40), 1);
    EXPECT_EQ(fs::last_write_time(path_), old);
}

// Anything unreadable reads as its default; nothing may crash the caller.
TEST_F(hotellock, DamagedValuesReadAsDefaults)
{
    const std::string bad[] = {
        "[Card]\nSerial=XYZ\n",
        "[Card]\nSerial=1A2B3C\n",
        "[Card]\nSerial=1A2B3C4D5\n",
        "[Card]\nSerial=1A2B3C4G\n",
        "[Card]\nSerial=-1A2B3C4\n",
        "[Encoder]\nConnected=yes\nResult=abc\n[Card]\nPresent=2\n",
        "[Encoder]\nResult=99999\n",
        "[Card]\nBlank=0\nRoom=abc\nCopy=7\nStart=garbage\nEnd=2008-13-01 00:00\n",
        "[Card]\nBlank=0\nRoom=70000\nStart=2008-05-01 14:3\nEnd=2008-02-30 10:00\n",
        "[Card]\nBlank=maybe\nRoom=5\n",
    };
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        writeState(std::string(kReady) + text);
        const ReadBack card = readCard();
        ASSERT_EQ(card.rc, 1);
        EXPECT_EQ(card.serial(), (std::array<unsigned short, 4>{1, 0, 0, 0}));
        EXPECT_EQ(card.room[0], 0);
        EXPECT_EQ(card.copy, 0);
        EXPECT_EQ(card.start, Time{});
        EXPECT_EQ(card.end, Time{});
    }
}

TEST_F(hotellock, CorruptStateFileActsAsFreshEncoder)
{
    std::string binary;
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 37 + 11) & 0xFF);
    // Too big to be ours, even though it starts well.
    const std::string huge = std::string(kReady) + std::string(4 << 20, 'x');
    const std::pair<const char*, std::string> files[] = {
        {"binary", binary},
        {"binary after a valid start", std::string(kReady, 10) + binary},
        {"cut off mid-key", "[Encoder]\nOpe"},
        {"cut off mid-section", "[Enc"},
        {"huge", huge},
        {"empty", ""},
    };
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name);
        writeState(text);
        EXPECT_EQ(readCard().rc, -2) << "defaults: not opened";
        EXPECT_EQ(openWith(kCode40), 1);
        const ReadBack card = readCard();
        EXPECT_EQ(card.rc, 1);
        EXPECT_EQ(card.serial(), (std::array<unsigned short, 4>{1, 0, 0, 0}));
    }
}

TEST_F(hotellock, UnwritableStateStillAnswers)
{
    // A folder where the file should be: nothing can be read or written.
    fs::create_directories(path_);
    EXPECT_EQ(readCard().rc, -2);
    EXPECT_EQ(openWith(kCode40), 1);
    EXPECT_EQ(EncodeExit(), 1);
    EXPECT_TRUE(fs::is_directory(path_));
}

TEST_F(hotellock, CardWrittenByAnotherProcessIsRead)
{
    writeState(kReady);
    ASSERT_EQ(ProbeProcess(HOTELLOCK_PROBE, {"card", "808", "1"}).wait(), 1);

    const ReadBack card = readCard();
    ASSERT_EQ(card.rc, 1);
    EXPECT_EQ(card.room[0], 808);
    EXPECT_EQ(card.copy, 1);
    EXPECT_EQ(card.start, kStart);
}

// Two processes changing different keys at once: neither may lose the
// other's change, and a reader never sees a missing or half-written file.
TEST_F(hotellock, ConcurrentWritersLoseNoChange)
{
    constexpr int kRounds = 300;
    writeState(kReady);
    ProbeProcess cards(HOTELLOCK_PROBE, {"cards", std::to_string(kRounds)});
    // The other process's first card, so that both write at once from here on.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (state()["Card.Room"].empty() && std::chrono::steady_clock::now() < bound)
        std::this_thread::yield();
    int lost = 0;
    for (int i = 0; i < kRounds; ++i) {
        const std::string code = kCode40.substr(0, 36) + std::to_string(1000 + i);
        if (openWith(code) != 1 || state()["Encoder.HotelCode"] != code)
            ++lost;
    }
    EXPECT_EQ(lost, 0) << "the open lost its change";
    EXPECT_EQ(cards.wait(), 1) << "the card writer lost its change";
    EXPECT_EQ(state()["Card.Room"], std::to_string(kRounds));
}

// DelayMs holds every call but the exit that long before it acts, on the state as it is after the
// wait; a value that does not read holds nothing.
TEST_F(hotellock, DelayHoldsEveryCallButTheExit)
{
    using namespace std::chrono;
    constexpr auto guard = seconds(10); // past it a call is taken to wait for its full minute
    const std::pair<const char*, short (*)()> calls[] = {
        {"EncodeA0", [] { return openWith(kCode40); }},
        {"MakeGuestCard", [] { return makeCard(101, 0); }},
        {"ReadCard", [] { return readCard().rc; }},
        {"ClearCardData", [] { return clearCard(); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        writeState("[Encoder]\nOpened=1\nDelayMs=300\n");
        const auto began = steady_clock::now();
        EXPECT_EQ(call(), 1);
        EXPECT_GE(steady_clock::now() - began, milliseconds(300));
    }
    for (const char* delay : {"60000abc", "-60000", "60000.5", "4294967296000"}) {
        SCOPED_TRACE(delay);
        writeState(std::string("[Encoder]\nOpened=1\nDelayMs=") + delay + "\n");
        EXPECT_EQ(std::async(std::launch::async, [] { return readCard().rc; }).wait_for(guard),
                  std::future_status::ready);
    }
    writeState("[Encoder]\nOpened=1\nDelayMs=60000\n");
    auto exit = std::async(std::launch::async, [] { return EncodeExit(); });
    ASSERT_EQ(exit.wait_for(guard), std::future_status::ready) << "the exit waited";
    EXPECT_EQ(exit.get(), 1);

    // The card is laid on the encoder while the call waits: it is found.
    writeState("[Encoder]\nOpened=1\nDelayMs=500\n[Card]\nPresent=0\n");
    auto read = std::async(std::launch::async, [] { return readCard().rc; });
    std::this_thread::sleep_for(milliseconds(100));
    writeState("[Encoder]\nOpened=1\nDelayMs=500\n[Card]\nPresent=1\n");
    EXPECT_EQ(read.get(), 1);
}

// Without HOTELLOCK_SIM_FILE the state lives in Db/ beside the running program.
TEST_F(hotellock, StateFileDefaultsToBesideTheProgram)
{
    // The probe alone in the folder; on Windows the library it loads is found beside the programs.
    const fs::path probe = dir_ / fs::path(HOTELLOCK_PROBE).filename();
    fs::copy_file(HOTELLOCK_PROBE, probe);
    fs::permissions(probe, fs::perms::owner_all);
    UnsetEnvironment("HOTELLOCK_SIM_FILE");
    EXPECT_EQ(ProbeProcess(probe.string(), {"open", kCode40}).wait(), 1);
    EXPECT_EQ(state()["Encoder.HotelCode"], kCode40); // path_ is dir_/Db/EncoderSim.ini
}

} // namespace
