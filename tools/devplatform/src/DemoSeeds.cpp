/*
 * Reads the seed files that the seeder wrote for this run into "<data>/seeds". One function
 * returns a game's whole file and another lists the ids that have a file; both go by files named
 * "<id>.torrent".
 */
#include "DemoSeeds.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace devplatform {

std::string DemoSeedFolder(const ServerInfo& info) {
    return info.dataDir + "/seeds";
}

bool DemoSeedFile(const ServerInfo& info, int64_t gameId, std::string& bytes) {
    if (gameId <= 0)
        return false;
    std::ifstream in(DemoSeedFolder(info) + "/" + std::to_string(gameId) + ".torrent", std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    bytes = text.str();
    // A game counts as not served when its id is zero or less, its file is missing, or the file is
    // empty.
    return !bytes.empty();
}

std::vector<int64_t> DemoSeedGames(const ServerInfo& info) {
    std::vector<int64_t> games;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(DemoSeedFolder(info), ec)) {
        const std::filesystem::path path = entry.path();
        if (path.extension() != ".torrent")
            continue;
        const std::string stem = path.stem().string();
        char* end = nullptr;
        // Only a stem that is wholly a positive decimal number counts: "12.torrent" gives 12,
        // while "12a.torrent" and "0.torrent" are skipped. A missing folder sets ec and yields an
        // empty list.
        const long long id = std::strtoll(stem.c_str(), &end, 10);
        if (end && *end == '\0' && id > 0)
            games.push_back(id);
    }
    std::sort(games.begin(), games.end());
    return games;
}

}  // namespace devplatform
