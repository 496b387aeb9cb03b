#include "web/PageFiles.h"

#include <algorithm>
#include <stdexcept>
#include <string>

std::string_view PageFile(std::string_view name)
{
    const auto found = std::find_if(PageFiles.begin(), PageFiles.end(),
                                    [name](const TPageFile& file) { return file.Name == name; });
    if (found == PageFiles.end())
        throw std::out_of_range("the console's page file " + std::string(name) + " was not built in");
    return found->Bytes;
}
