#include "web/LogTail.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace {

/// How much of the run's log the log page shows: its last lines, within a bound in bytes for a
/// log of very long lines.
constexpr size_t LogLines = 2000;
constexpr std::streamoff LogBytes = 4 << 20;

/// The last `count` whole lines of `file` that fit in `limit` bytes (the file's last line whether
/// or not it has its line break), read from the end.
std::string LastLines(std::ifstream& file, size_t count, std::streamoff limit)
{
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    constexpr std::streamoff Chunk = 64 << 10;
    std::vector<std::string> chunks; // from the end backwards
    std::streamoff start = end;
    size_t breaks = 0;
    while (start > 0) {
        const std::streamoff size = std::min({Chunk, start, limit - (end - start)});
        if (size <= 0) {
            // Past the byte bound: from the first whole line read.
            while (!chunks.empty()) {
                const size_t lineEnd = chunks.back().find('\n');
                if (lineEnd != std::string::npos) {
                    chunks.back().erase(0, lineEnd + 1);
                    break;
                }
                chunks.pop_back();
            }
            break;
        }
        start -= size;
        std::string chunk(static_cast<size_t>(size), '\0');
        file.seekg(start);
        file.read(chunk.data(), size);
        for (size_t i = chunk.size(); i-- > 0;) {
            // The break that ends the last line starts no line of its own.
            if (chunk[i] != '\n' || start + static_cast<std::streamoff>(i) == end - 1)
                continue;
            if (++breaks == count) {
                chunk.erase(0, i + 1);
                start = 0;
                break;
            }
        }
        chunks.push_back(std::move(chunk));
    }
    std::string text;
    for (auto chunk = chunks.rbegin(); chunk != chunks.rend(); ++chunk)
        text += *chunk;
    return text;
}

} // namespace

std::string LogTail(const std::string& fileName)
{
    std::ifstream file(fileName, std::ios::binary);
    return file ? LastLines(file, LogLines, LogBytes) : "";
}
