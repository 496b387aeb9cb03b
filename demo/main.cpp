// lockdemo: the encoder demo window.

#include <clocale>

#include <QApplication>

#include "base/ProgramDir.h"
#include "demo/API_Demo.h"

int main(int argc, char* argv[])
{
    std::setlocale(LC_ALL, "");
    QApplication application(argc, argv);
    QApplication::setApplicationName("Hotel lock system SDK V5.8");
    TAPI_Demo window(ProgramDir());
    window.show();
    return QApplication::exec();
}
