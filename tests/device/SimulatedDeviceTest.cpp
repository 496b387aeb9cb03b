// The simulated police and member-card devices on their state files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>

#include "base/IniFile.h"
#include "base/ProgramDir.h"
#include "device/SimulatedMember.h"
#include "device/SimulatedPolice.h"
#include "support/Environment.h"
#include "support/TempDir.h"

namespace {

struct TRead {
    bool Success = false;
    std::string CardNo, Password, ExpireDate, GuestName, Score;
    bool operator==(const TRead&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const TRead& r)
    {
        return out << r.Success << " " << r.CardNo << "/" << r.Password << "/" << r.ExpireDate << "/" << r.GuestName
                   << "/" << r.Score;
    }
};

class SimulatedMemberTest : public ::testing::Test {
protected:
    TRead Read(bool readFlag = false, int32_t channel = -1)
    {
        TRead read;
        read.Success = Device.ReadMemberCard(readFlag, read.CardNo, read.Password, read.ExpireDate, read.GuestName,
                                             read.Score, channel);
        return read;
    }
    std::string State(const char* section, const char* key) const
    {
        return TIniFile(Dir.File("Db/MemberSim.ini"), TIniValues::Utf8).ReadString(section, key, "<absent>");
    }
    /// [Last] as Operation/ReadFlag/Channel.
    std::string LastCall() const
    {
        return State("Last", "Operation") + "/" + State("Last", "ReadFlag") + "/" + State("Last", "Channel");
    }

    TempDir Dir;
    TSimulatedMember Device{Dir.File("Db/MemberSim.ini")};
};

// No file (nor folder) is a working device with a blank card; the first call creates it.
TEST_F(SimulatedMemberTest, WritesAndReadsTheCardAndNotesEveryCall)
{
    EXPECT_EQ(Read(true, 11), (TRead{true, "", "", "", "", ""}));
    EXPECT_EQ(LastCall(), "Read/1/11");

    ASSERT_TRUE(Device.WriteMemberCard("M-001", "二", "three & <3>", "", -1));
    EXPECT_EQ(State("Card", "CardNo"), "M-001");
    EXPECT_EQ(State("Card", "Text2"), "二");
    EXPECT_EQ(State("Card", "Text3"), "three & <3>");
    EXPECT_EQ(State("Card", "Text4"), "");
    EXPECT_EQ(LastCall(), "Write//-1");

    Dir.Write("Db/MemberSim.ini", Dir.Read("Db/MemberSim.ini")
                                      + "[Card]\r\nPassword=p&ss\r\nExpireDate=2030-01-01\r\nGuestName=张三\r\nScore=12.5\r\n");
    EXPECT_EQ(Read(false, 7), (TRead{true, "M-001", "p&ss", "2030-01-01", "张三", "12.5"}));
    EXPECT_EQ(LastCall(), "Read/0/7");
}

TEST_F(SimulatedMemberTest, ScriptedFailuresChangeNoCardKey)
{
    struct Case {
        const char* Script;
        bool Works;
    };
    const Case cases[] = {
        {"[Device]\r\nConnected=0\r\n", false}, {"[Device]\r\nConnected=yes\r\n", false},
        {"[Device]\r\nResult=-3\r\n", false},   {"[Card]\r\nPresent=0\r\n", false},
        {"[Device]\r\nConnected=1\r\nResult=\r\n", true}, {"[Card]\r\nPresent=1\r\n", true},
    };
    std::filesystem::create_directory(Dir.File("Db"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Script);
        Dir.Write("Db/MemberSim.ini", std::string(c.Script) + "[Card]\r\nCardNo=OLD\r\nScore=5\r\n");
        const TRead read = c.Works ? TRead{true, "OLD", "", "", "", "5"} : TRead{false, "", "", "", "", ""};
        EXPECT_EQ(Read(true, 3), read);
        EXPECT_EQ(LastCall(), "Read/1/3");
        EXPECT_EQ(Device.WriteMemberCard("NEW", "a", "b", "c", 4), c.Works);
        EXPECT_EQ(State("Card", "CardNo"), c.Works ? "NEW" : "OLD");
        EXPECT_EQ(State("Card", "Text2"), c.Works ? "a" : "<absent>");
        EXPECT_EQ(LastCall(), "Write//4");
    }
}

// A line break would end the key's line in the file and start keys of its own.
TEST_F(SimulatedMemberTest, ATextWithALineBreakIsNotWritten)
{
    EXPECT_FALSE(Device.WriteMemberCard("1\r\n[Device]\r\nConnected=0", "", "", "", -1));
    EXPECT_FALSE(Device.WriteMemberCard("1", "", "x\ny", "", -1));
    EXPECT_EQ(State("Card", "CardNo"), "<absent>");
    EXPECT_EQ(LastCall(), "Write//-1");
    EXPECT_TRUE(Read().Success);
}

TEST(SimulatedPolice, GivesTheRecordOnlyWhenPresent)
{
    TempDir dir;
    TSimulatedPolice device(dir.File("PoliceSim.ini"));
    EXPECT_EQ(device.GetGuestInfo(), std::nullopt) << "no file: no record";
    const std::string guest = "RoomNo=0301\r\nEnterTime=2024-05-01 14:00\r\nIdCardNo=110\r\nName=张三 & <李>\r\n"
                              "Nationality=CHN\r\nGenderID=1\r\nCountryCode=156\r\nProvinceCode=11\r\n"
                              "Address=北京\r\nBirthday=1990-01-02\r\n";
    dir.Write("PoliceSim.ini", "[Guest]\r\n" + guest);
    EXPECT_EQ(device.GetGuestInfo(), std::nullopt) << "Present defaults to 0";
    dir.Write("PoliceSim.ini", "[Guest]\r\nPresent=1\r\n" + guest);
    const std::optional<TGuestInfo> record = device.GetGuestInfo();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->RoomNo, "0301");
    EXPECT_EQ(record->EnterTime, "2024-05-01 14:00");
    EXPECT_EQ(record->IdCardNo, "110");
    EXPECT_EQ(record->Name, "张三 & <李>");
    EXPECT_EQ(record->Nationality, "CHN");
    EXPECT_EQ(record->GenderID, "1");
    EXPECT_EQ(record->CountryCode, "156");
    EXPECT_EQ(record->ProvinceCode, "11");
    EXPECT_EQ(record->Address, "北京");
    EXPECT_EQ(record->Birthday, "1990-01-02");
    dir.Write("PoliceSim.ini", "[Guest]\r\nPresent=1\r\nName=X\r\n");
    EXPECT_EQ(device.GetGuestInfo()->RoomNo, "") << "absent keys are empty";
}

TEST(SimulatedDevices, StateFileFromTheEnvironmentElseBesideTheProgram)
{
    UnsetEnvironment("POLICE_SIM_FILE");
    UnsetEnvironment("MEMBERCARD_SIM_FILE");
    EXPECT_EQ(TSimulatedPolice::DefaultStateFile(), ProgramDir() + "Db/PoliceSim.ini");
    EXPECT_EQ(TSimulatedMember::DefaultStateFile(), ProgramDir() + "Db/MemberSim.ini");
    SetEnvironment("POLICE_SIM_FILE", "/tmp/p.ini");
    SetEnvironment("MEMBERCARD_SIM_FILE", "/tmp/m.ini");
    EXPECT_EQ(TSimulatedPolice::DefaultStateFile(), "/tmp/p.ini");
    EXPECT_EQ(TSimulatedMember::DefaultStateFile(), "/tmp/m.ini");
    UnsetEnvironment("POLICE_SIM_FILE");
    UnsetEnvironment("MEMBERCARD_SIM_FILE");
}

} // namespace
