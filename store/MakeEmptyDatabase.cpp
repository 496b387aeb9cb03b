// Build step: gives the program folder an empty Client.db, leaving one that is already there.
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "store/DoorlockRecordManager.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: lockgate_makedb FILE\n";
        return 2;
    }
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(argv[1], error)))
        return 0;
    try {
        CreateDatabase(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    std::cout << "Created empty database " << argv[1] << '\n';
    return 0;
}
