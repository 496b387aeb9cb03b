// lockgate_screenshots: pictures of the operator's window, its dialogs and the demo window for the
// documentation.
// Each window is made as lockgate makes it, over a throw-away folder and the simulated encoder,
// and saved as a PNG of its own. Run it on a real display (scripts/screenshots.sh uses Xvfb).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QTimer>

#include "base/DateTime.h"
#include "demo/API_Demo.h"
#include "device/BaseMember.h"
#include "device/HotelDoorlock.h"
#include "settings/OperatorSettings.h"
#include "settings/SysOption.h"
#include "store/LogFile.h"
#include "ui/AboutForm.h"
#include "ui/ChangePasswordForm.h"
#include "ui/CheckPasswordForm.h"
#include "ui/DoorlockTestForm.h"
#include "ui/MainForm.h"
#include "ui/MemberTestForm.h"
#include "ui/OptionForm.h"

namespace {

/// Shows `widget`, lets it paint, and saves it as `dir`/`name`.png.
void Save(QWidget& widget, const std::string& dir, const char* name)
{
    widget.show();
    widget.activateWindow();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    const std::string path = dir + "/" + name + ".png";
    if (!widget.grab().save(QString::fromStdString(path)))
        std::fprintf(stderr, "lockgate_screenshots: cannot write %s\n", path.c_str());
    else
        std::printf("%s\n", path.c_str());
    widget.hide();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: lockgate_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string output = std::filesystem::absolute(argv[1]).string();
    std::filesystem::create_directories(output);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "lockgate-screenshots";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string dir = folder.string() + "/";
    setenv("HOTELLOCK_SIM_FILE", (dir + "EncoderSim.ini").c_str(), 1);

    QApplication application(argc, argv);
    std::mutex requestLock;
    auto options = std::make_shared<TSysOption>(dir + "Option.ini");
    options->DoorlockPortNo = 0; // any free port
    std::FILE* file = std::fopen((dir + "Option.ini").c_str(), "wb");
    std::fputs("[DoorlockOption]\r\nSn=0123456789ABCDEFGHIJ0123456789abcdefghij\r\n", file);
    std::fclose(file);
    auto operatorSettings = std::make_shared<TOperatorSettings>(dir + "Option.ini", std::nullopt);
    operatorSettings->Load();
    auto log = std::make_shared<TLogFile>(dir + "screenshots.LOG");
    TCardContext context;
    context.Device = std::make_shared<THotelDoorlock>(dir, operatorSettings, log);
    context.Log = log;
    context.Options = options;
    // A fixed moment, so the pictures do not change from one run to the next.
    context.Now = [] { return *ParseDateTime("2026-12-16 14:30:00"); };

    TOperatorCalls calls(nullptr, requestLock);
    {
        TMainForm window(TInterfaceKind::Doorlock, context, *operatorSettings, requestLock);
        Save(window, output, "main-window");
        TDoorlockTestForm test(context, calls, &window);
        Save(test, output, "test-dialog");
        TAboutForm about(TInterfaceKind::Doorlock, &window);
        Save(about, output, "about-box");
        TOptionForm option(*operatorSettings, *log);
        Save(option, output, "option-dialog");
        TCheckPasswordForm check(*operatorSettings, &window);
        Save(check, output, "password-prompt");
        TChangePasswordForm change(*operatorSettings, *log, &window);
        Save(change, output, "password-change");
    }
    {
        TMemberTestForm member(std::make_shared<TBaseMember>(), calls);
        Save(member, output, "member-test-dialog");
    }
    TAPI_Demo demo(dir);
    Save(demo, output, "lockdemo");
    std::filesystem::remove_all(folder);
    return 0;
}
