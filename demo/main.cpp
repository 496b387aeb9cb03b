// lockdemo: the encoder demo window.

#include <clocale>
#include <cstdio>
#include <cstring>

#include <QApplication>

#include "base/ProgramDir.h"
#include "demo/API_Demo.h"

namespace {

constexpr const char* Usage =
    "Usage: lockdemo [Qt options such as -platform NAME]\n"
    "\n"
    "One window that drives the card encoder library (libHotelLock.so beside the program) directly:\n"
    "open the encoder with the 40-character hotel code, write a guest card, read its serial, erase\n"
    "it, close the encoder. Each answer is shown with its message from Db/EncodeMsg.ini beside the\n"
    "program. The simulated encoder keeps its state in the file named by HOTELLOCK_SIM_FILE, else\n"
    "Db/EncoderSim.ini beside the program, shared with lockgate.\n"
    "\n"
    "  --help       show this text and exit\n"
    "  --version    show the version and exit\n";

} // namespace

int main(int argc, char* argv[])
{
    // Answered before the window system is looked for: they must work without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("lockdemo %s\n", LOCKGATE_VERSION);
            return 0;
        }
    }
    std::setlocale(LC_ALL, "");
    QApplication application(argc, argv);
    // Qt has taken its own options out; whatever is left is not ours either.
    if (argc > 1) {
        std::fprintf(stderr, "lockdemo: unknown argument '%s'\n\n%s", argv[1], Usage);
        return 2;
    }
    QApplication::setApplicationName("Hotel lock system SDK V5.8");
    TAPI_Demo window(ProgramDir());
    window.show();
    return QApplication::exec();
}
