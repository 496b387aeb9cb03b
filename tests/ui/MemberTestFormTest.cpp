// The member-card test dialog on Qt's offscreen platform, over a device that notes its calls.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "device/BaseMember.h"
#include "support/FormTestSupport.h"
#include "support/RecordingDoorlock.h"
#include "ui/MemberTestForm.h"

namespace {

/// Answers reads with a scripted card and notes every call with its channel, and whether the
/// request lock was held.
class TNotingMember : public TBaseMember {
public:
    explicit TNotingMember(std::mutex& lock) : Lock_(lock) {}
    bool WriteMemberCard(const std::string& cardNo, const std::string& text2, const std::string& text3,
                         const std::string& text4, int32_t channel) override
    {
        Note("Write " + cardNo + "|" + text2 + "|" + text3 + "|" + text4, channel);
        return true;
    }
    bool ReadMemberCard(bool readFlag, std::string& cardNo, std::string& password, std::string&, std::string&,
                        std::string&, int32_t channel) override
    {
        Note(readFlag ? "Read 1" : "Read 0", channel);
        cardNo = "12-34 AB";
        password = "pw5";
        return false; // shown whatever the answer
    }
    std::vector<std::string> Calls;

private:
    void Note(const std::string& call, int32_t channel)
    {
        Calls.push_back(call + " @" + std::to_string(channel) + (LockHeld(Lock_) ? "" : " without the lock"));
    }
    std::mutex& Lock_;
};

TEST(MemberTestForm, TheCardKindNamesTheChannel)
{
    Application();
    std::mutex lock;
    auto device = std::make_shared<TNotingMember>(lock);
    TOperatorCalls calls(nullptr, lock);
    TMemberTestForm form(device, calls);
    auto& kind = Child<QComboBox>(form, "ChannelCmb");
    EXPECT_EQ(kind.currentText(), "酒店会员卡");
    EXPECT_EQ(form.size(), QSize(441, 311));

    for (const QString& text : {QString("酒店会员卡"), QString("Quorvel联盟卡"), QString(), QString("会员卡")}) {
        kind.setEditText(text);
        form.ReadCardBtnClick();
    }
    Child<QLineEdit>(form, "CardNoEdit").setText("8888");
    kind.setEditText("酒店会员卡");
    form.WriteCardBtnClick();
    EXPECT_EQ(device->Calls, (std::vector<std::string>{"Read 0 @-1", "Read 0 @11", "Read 0 @11", "Read 0 @11",
                                                        "Write 8888||| @-1"}));
}

TEST(MemberTestForm, AReadShowsTheNumberAsGivenAndThePasswordMasked)
{
    Application();
    std::mutex lock;
    TOperatorCalls calls(nullptr, lock);
    TMemberTestForm form(std::make_shared<TNotingMember>(lock), calls);
    Child<QPushButton>(form, "ReadCardBtn").click();
    EXPECT_EQ(Child<QLineEdit>(form, "CardNoEdit").text(), "12-34 AB");
    const auto& password = Child<QLineEdit>(form, "PasswordEdit");
    EXPECT_EQ(password.text(), "pw5");
    EXPECT_EQ(password.echoMode(), QLineEdit::Password);
}

} // namespace
