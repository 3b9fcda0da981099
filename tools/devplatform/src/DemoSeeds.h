#pragma once
// The demo games' seed files, as the seeder of the development platform wrote
// them for this run (see DemoSeeder.h). Route families hand them out through
// this one function, so they need nothing of the seeder itself.
#include "RouteContext.h"

#include <cstdint>
#include <string>
#include <vector>

namespace devplatform {

// The folder of this run's seed files: "<data>/seeds".
std::string DemoSeedFolder(const ServerInfo& info);
// The seed (.torrent) file of a demo game: true with its bytes when the seeder
// serves that game in this run, false otherwise.
bool DemoSeedFile(const ServerInfo& info, int64_t gameId, std::string& bytes);
// The game ids the seeder serves in this run, ascending.
std::vector<int64_t> DemoSeedGames(const ServerInfo& info);

}  // namespace devplatform
