// A benchmark's volume, generated once next to the program with
// olven-genvolume (OLVEN_BENCH_DIR and OLVEN_GENVOLUME come from the build)
// and kept for the runs after it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace olven::bench {

// The path of Name, made with the generator's Options where it is missing;
// a generator that fails ends the benchmark.
inline std::string Generated(const std::string& Name, const std::string& Options) {
    const std::string Path = std::string(OLVEN_BENCH_DIR) + "/" + Name;
    if (!std::filesystem::exists(Path)) {
        const std::string Command =
            std::string("\"") + OLVEN_GENVOLUME + "\" " + Options + " \"" + Path + "\"";
        if (std::system(Command.c_str()) != 0) {
            std::fprintf(stderr, "cannot generate %s\n", Path.c_str());
            std::exit(1);
        }
    }
    return Path;
}

} // namespace olven::bench
