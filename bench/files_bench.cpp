// Loading the sheets from a data folder that holds many other files: a run starts with no listing
// of the folder, then loads every sheet the game reads, the names spelt as the game spells them
// (not always as the files are). The folder is listed once for all of them, so 200,000 other
// files cost one listing, not one per sheet.
//   build/grall_bench --benchmark_filter=BM_LoadSheetsBesideOtherFiles
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "graphics/sprites.h"
#include "shell/platform/host/files.h"
#include "shell/platform/host/state.h"
#include "support/test_data.h"

namespace {

void BM_LoadSheetsBesideOtherFiles(benchmark::State& state) {
    TestDataFolder data;
    const auto others = static_cast<int>(state.range(0));
    for (int i = 0; i < others; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "other%06d.dat", i);
        std::ofstream(data.file(name)).put('x');
    }
    setDataFolder(data.path());
    for (auto _ : state) {
        platform.dataIndex = DataFolderIndex{};
        for (const auto& sheet : generatedSheets()) {
            SpriteSheet loaded;
            // As the game asks: "Stinko.SPR" for STINKO.SPR, "BigLump.Spr" for BIGLUMP.SPR.
            std::string asked = sheet.fileName;
            for (size_t i = 1; i < asked.size() && asked[i] != '.'; ++i) {
                asked[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(asked[i])));
            }
            loadSpriteSheet(asked, loaded);
            benchmark::DoNotOptimize(loaded.words.data());
        }
    }
    state.counters["sheets"] = static_cast<double>(generatedSheets().size());
    state.counters["listings"] = static_cast<double>(platform.dataIndex.listings);
    setDataFolder(".");
}
BENCHMARK(BM_LoadSheetsBesideOtherFiles)
    ->Arg(0)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
