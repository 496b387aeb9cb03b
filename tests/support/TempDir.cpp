#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

TempDir::TempDir()
{
    // A name nobody has yet, made by this process alone (create_directory fails on one that exists).
    std::random_device seed;
    std::mt19937_64 random(seed());
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::ostringstream name;
        name << "lockgate-test-" << std::hex << random();
        std::error_code error;
        if (std::filesystem::create_directory(temp / name.str(), error)) {
            // Forward slashes on every system, so that file names built from it read alike.
            Path_ = (temp / name.str()).generic_string() + "/";
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder in " + temp.string());
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(Path_, ignored);
}

void TempDir::Write(const std::string& name, const std::string& content) const
{
    std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
    out << content;
}

std::string TempDir::Read(const std::string& name) const
{
    std::ifstream in(File(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool TempDir::Exists(const std::string& name) const
{
    return std::filesystem::exists(File(name));
}
