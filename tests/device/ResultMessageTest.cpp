// The result-message lookup on real message files.
#include "device/ResultMessage.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/CodePage.h"
#include "support/TempDir.h"

namespace {

class ResultMessageTest : public ::testing::Test {
protected:
    void WriteMessages(const std::string& text)
    {
        std::filesystem::create_directory(Dir.File("Db"));
        Dir.Write("Db/EncodeMsg.ini", text);
    }

    TempDir Dir;
};

TEST_F(ResultMessageTest, CodesSelectTheirKeys)
{
    WriteMessages("[2052]\r\nrlOK=操作成功\r\nrlCardPlace=请放卡\r\nrlComProtOpenError=串口打不开\r\n"
                  "rlThisIsNewCard=这是一张新卡\r\nrlUnKnown=未知错误\r\n");
    const std::pair<int16_t, std::string> cases[] = {
        {1, "操作成功"},       {-1, "请放卡"},       {-6, "串口打不开"},  {-17, "这是一张新卡"},
        {0, "未知错误"},       {-18, "未知错误"},    {2, "未知错误"},     {INT16_MIN, "未知错误"},
        {INT16_MAX, "未知错误"}, {-5, ""}, // a key the file lacks
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(ReadResultMessage(Dir.Path(), code), text) << code;
}

TEST_F(ResultMessageTest, EveryNamedCodeHasItsOwnKey)
{
    const char* const keys[] = {"rlOK",           "rlCardPlace",         "rlMakeCardMachineConn",
                                "rlCardUseForSys", "rlCardTypeError",    "rlReadWriteError",
                                "rlComProtOpenError", "rlDataCardReadOver", "rlParameterInvalid",
                                "rlNonSupportDoing", "rlOtherError",       "rlPortUseingError",
                                "rlCorrespondenceError", "rlCardNotEmpty", "rlPassError",
                                "rlOperationFailure", "rlTheCardHasBeenEncrypt", "rlThisIsNewCard"};
    EXPECT_STREQ(ResultMessageKey(1), keys[0]);
    for (int code = -1; code >= -17; --code)
        EXPECT_STREQ(ResultMessageKey(static_cast<int16_t>(code)), keys[-code]) << code;
}

TEST_F(ResultMessageTest, MissingFileOrSectionGivesEmptyText)
{
    EXPECT_EQ(ReadResultMessage(Dir.Path(), 1), ""); // no Db folder at all
    WriteMessages("[1033]\r\nrlOK=OK\r\nrlUnKnown=Unknown\r\n");
    EXPECT_EQ(ReadResultMessage(Dir.Path(), 1), "");
    EXPECT_EQ(ReadResultMessage(Dir.Path(), 0), "");
}

TEST_F(ResultMessageTest, AnEditedFileCountsAtTheNextLookup)
{
    WriteMessages("[2052]\r\nrlOK=旧\r\n");
    EXPECT_EQ(ReadResultMessage(Dir.Path(), 1), "旧");
    WriteMessages("[2052]\r\nrlOK=新\r\n");
    EXPECT_EQ(ReadResultMessage(Dir.Path(), 1), "新");
}

TEST_F(ResultMessageTest, TextsAreReadFromTheFileCodePage)
{
    CodePage::Set("GBK");
    WriteMessages("[2052]\r\nrlOK=" + CodePage::FromUtf8("操作成功") + "\r\n");
    const std::string text = ReadResultMessage(Dir.Path(), 1);
    CodePage::Set("");
    EXPECT_EQ(text, "操作成功");
}

} // namespace
