// Build step: writes Setup.ini from its template with the installation's default administrator
// password in hashed form, so that neither the program nor the shipped file holds it in clear.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "store/AdminPassword.h"

namespace {

constexpr std::string_view Placeholder = "@DefaultPassword@";

std::string ReadAll(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(std::string("cannot read ") + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: lockgate_setupini TEMPLATE PASSWORD-FILE OUTPUT\n";
        return 2;
    }
    try {
        std::string text = ReadAll(argv[1]);
        const auto at = text.find(Placeholder);
        if (at == std::string::npos || text.find(Placeholder, at + 1) != std::string::npos)
            throw std::runtime_error(std::string(argv[1]) + " must hold " + std::string(Placeholder) + " once");
        text.replace(at, Placeholder.size(), AdminPassword::Hash(ReadAll(argv[2])));
        // Through a temporary file: a Setup.ini cut short would lock the operator out.
        const std::string temporary = std::string(argv[3]) + ".tmp";
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + temporary);
        std::filesystem::rename(temporary, argv[3]);
    } catch (const std::exception& e) {
        std::cerr << "lockgate_setupini: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
