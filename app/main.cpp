// lockgate: the interface server between a hotel PMS and the card encoder.

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "app/Arguments.h"
#include "app/CommandLine.h"
#include "app/Headless.h"
#include "app/ProgramObjects.h"
#include "app/SecretHash.h"
#include "app/ServiceCommands.h"
#include "app/ServiceNotify.h"
#include "app/StopSignals.h"
#include "base/Process.h"
#include "base/ProgramDir.h"
#include "fias/FiasPort.h"
#include "roomkeys/RoomKeysServer.h"
#include "settings/SettingsCheck.h"
#include "store/DoorlockRecordManager.h"
#include "web/WebConsole.h"

#if LOCKGATE_GUI
#include <QApplication>
#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QTranslator>

#include "ui/MainForm.h"
#include "ui/OptionForm.h"
#include "widgets/MessageBox.h"
#endif

namespace {

constexpr bool WithWindow = LOCKGATE_GUI;

/// What serves beside the listener as `setting` asks: the FIAS link, the web console, then the room-key API.
TRunCompanions Companions(const TServeSetting& setting, TProgramObjects& objects)
{
    TRunCompanions companions;
    if (setting.Fias.Mode != TFiasSetting::TMode::Off)
        companions.push_back(std::make_shared<TFiasPort>(setting.Fias));
    if (setting.Web.On()) {
        TWebConsoleParts parts;
        parts.Setting = setting.Web;
        parts.AllowedPeers = setting.Access.AllowedPeers;
        parts.Operator = &objects.Operator();
        parts.Log = objects.CardContext().Log;
        parts.LogFileName = objects.LogFileName();
        companions.push_back(std::make_shared<TWebConsole>(std::move(parts)));
    }
    // Read for the door-lock kind alone: off for the others.
    if (setting.RoomKeys.On()) {
        TRoomKeysParts parts;
        parts.Setting = setting.RoomKeys;
        parts.AllowedPeers = setting.Access.AllowedPeers;
        companions.push_back(std::make_shared<TRoomKeysServer>(std::move(parts)));
    }
    return companions;
}

#if LOCKGATE_GUI
/// The entry blocked the stop signals before any thread started; in the window they close it.
std::shared_ptr<void> CloseOnStopSignals(std::function<void()> close)
{
    const int descriptor = StopSignals::OpenDescriptor();
    if (descriptor < 0)
        return nullptr;
    auto notifier = std::make_shared<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [descriptor, close = std::move(close)] {
        StopSignals::Take(descriptor);
        close();
    });
    return std::shared_ptr<void>(notifier.get(), [notifier, descriptor](void*) mutable {
        notifier.reset();
        StopSignals::CloseDescriptor(descriptor);
    });
}
#endif

/// Serves the interface as `setting` says until it is told to stop: in the window, or headless.
TRunEnd Serve([[maybe_unused]] bool headless, TProgramObjects& objects, const TServeSetting& setting)
{
    const TCardContext context = objects.CardContext();
    TRunCompanions companions = Companions(setting, objects);
#if LOCKGATE_GUI
    if (!headless)
        return ShowInterface(objects.Kind(), context, objects.Operator(), objects.RequestLock(), setting,
                             std::move(companions), CloseOnStopSignals);
#endif
    return RunHeadless(objects.Kind(), context, objects.RequestLock(), setting, std::move(companions));
}

#if LOCKGATE_GUI
/// What the window's option command shows for the kind's device: the hotel code of the encoder,
/// or where a simulated device, which has no settings, keeps its state.
std::function<void()> OptionDialog(TProgramObjects& objects)
{
    const TInterfaceKindInfo& kind = KindInfo(objects.Kind());
    if (!kind.StateFile)
        return [&objects] { ShowOptionForm(objects.Operator(), *objects.CardContext().Log); };
    return [file = kind.StateFile()] {
        TMessageBox::Inform(nullptr,
                            QString::fromStdString("这是模拟设备，没有可设置的选项；它的状态保存在 " + file + "。"));
    };
}
#endif

/// Without a window nobody looks at the log: a service must say when it cannot keep one.
void ReportLogTrouble(const std::string& fileName, const std::string& trouble)
{
    if (trouble.empty())
        std::fprintf(stderr, "lockgate: log entries are written to %s again\n", fileName.c_str());
    else
        std::fprintf(stderr, "lockgate: log entries are lost: cannot write %s: %s\n", fileName.c_str(),
                     trouble.c_str());
}

/// The log is often on the disk that holds the records: a full disk would lose the news of the
/// lost records with them.
void ReportLostRecords(uint64_t count, std::string_view entry)
{
    std::fprintf(stderr, "lockgate: records not stored (%llu while log entries are lost): %.*s\n",
                 static_cast<unsigned long long>(count), static_cast<int>(entry.size()), entry.data());
}

} // namespace

#if LOCKGATE_GUI
/// The window speaks Chinese: so do the standard buttons of its message boxes ("确定").
void SpeakChinese(QTranslator& standardTexts)
{
    if (standardTexts.load("qtbase_zh_CN", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&standardTexts);
}
#endif

/// A start-up error: on standard error, and in a message box when the operator expects a window
/// and would otherwise see nothing happen.
void ReportStartupError([[maybe_unused]] bool withWindow, [[maybe_unused]] TInterfaceKind kind,
                        const std::string& error, [[maybe_unused]] int& argc, [[maybe_unused]] char** argv)
{
    std::fprintf(stderr, "lockgate: %s\n", error.c_str());
    NotifyServiceLog(error, true);
#if LOCKGATE_GUI
    if (withWindow) {
        QApplication application(argc, argv);
        QApplication::setApplicationName(QString::fromUtf8(KindInfo(kind).Title));
        QTranslator standardTexts;
        SpeakChinese(standardTexts);
        TMessageBox::ShowError(nullptr, QString::fromStdString(error));
    }
#endif
}

/// Serves the folder `dataDir` as `options` say, or makes its database: the start-up after the
/// command line. Returns the exit status.
int Start(const TCommandLine& options, const std::string& dataDir, int& argc, char** argv)
{
    const bool headless = options.Headless || !WithWindow;
    const std::string programDir = ProgramDir();
    if (!std::filesystem::is_directory(dataDir)) {
        ReportStartupError(!headless && !options.CreateDb, options.Kind, "文件夹 " + dataDir + " 不存在", argc, argv);
        return 2;
    }
    const std::string optionFile = dataDir + "Option.ini";
    const std::string settingsProblem =
        SettingsProblem(optionFile, programDir + "Setup.ini", ServedKind(options.Kind));

    if (options.CreateDb) {
        // Which database [Database] Connect names is unknown: make none rather than the wrong one.
        if (!settingsProblem.empty()) {
            std::fprintf(stderr, "lockgate: %s\n", settingsProblem.c_str());
            return 1;
        }
        const TDatabaseSetting setting = TDatabaseSetting::Read(optionFile);
        try {
            CreateDatabase(dataDir + "Client.db", setting);
        } catch (const std::runtime_error& e) {
            std::fprintf(stderr, "lockgate: %s\n", e.what());
            return 1;
        }
        if (setting.Connect.empty())
            std::printf("Created %sClient.db\n", dataDir.c_str());
        else
            std::printf("Created the tables on the server of [Database] Connect\n");
        return 0;
    }

    if (const std::string taken = StopSignals::Claim(dataDir); !taken.empty()) {
        ReportStartupError(!headless, options.Kind, taken, argc, argv);
        return 1;
    }
    // Each idle peer holds a descriptor: allow as many as the system lets this process have.
    Process::RaiseOpenFileLimit();
    TProgramObjects objects(options.Kind, dataDir, programDir,
                            headless ? ReportLogTrouble : TLogFile::TTroubleReport(),
                            headless ? ReportLostRecords : TLogFile::TLossReport());
    std::function<void()> optionDialog;
#if LOCKGATE_GUI
    std::optional<QApplication> application;
    QTranslator standardTexts;
    if (!headless) {
        application.emplace(argc, argv);
        SpeakChinese(standardTexts);
        optionDialog = OptionDialog(objects);
    }
#endif
    objects.CreateDevice(std::move(optionDialog));
    TServeSetting setting = TServeSetting::Read(optionFile, ServedKind(options.Kind));
    if (!settingsProblem.empty())
        setting.Access.Error = settingsProblem;
    const TRunEnd end = Serve(headless, objects, setting);
    if (end == TRunEnd::WorkerStuck) {
        // A request is still inside the device: closing the encoder or tearing down what the
        // request uses would pull them from under it. End here, with the output written.
        std::fflush(nullptr);
        std::_Exit(1);
    }
    objects.CloseDevice();
    return end == TRunEnd::Stopped ? 0 : 1;
}

int main(int argc, char* argv[])
{
    // Before any thread exists (the store's, Qt's, the listener's), so that all inherit the mask and
    // a stop asked for during start-up is taken as a clean stop once serving.
    StopSignals::Block();
    std::setlocale(LC_ALL, "");
    UseUtf8Console();
    const bool withService = ServiceCommands::Available();
    TCommandLine options;
    try {
        options = ParseCommandLine(ProgramArguments(argc, argv), withService);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "lockgate: %s\n\n%s", e.what(), UsageText(WithWindow, withService).c_str());
        return 2;
    }
    if (options.Help) {
        std::fputs(UsageText(WithWindow, withService).c_str(), stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("lockgate %s\n", LOCKGATE_VERSION);
        return 0;
    }
    if (options.HashSecret) {
        try {
            std::printf("%s\n", SecretHashOf(std::cin).c_str());
        } catch (const std::runtime_error& e) {
            std::fprintf(stderr, "lockgate: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    const std::string dataDir = options.Dir ? WithTrailingSeparator(*options.Dir) : ProgramDir();
    return ServiceCommands::Run(options, dataDir, [&] { return Start(options, dataDir, argc, argv); });
}
