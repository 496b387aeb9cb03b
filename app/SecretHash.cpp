#include "app/SecretHash.h"

#include <stdexcept>

#include "store/AdminPassword.h"

std::string SecretHashOf(std::istream& input)
{
    std::string line;
    std::getline(input, line);
    if (AdminPassword::Trim(line).empty())
        throw std::runtime_error("标准输入没有给出密钥");
    return AdminPassword::Hash(line);
}
