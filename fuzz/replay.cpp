// Runs saved inputs through a fuzz target without libFuzzer, so that a finding can be reproduced,
// debugged and kept as a test in the normal build: vyr_replay_<target> FILE-OR-DIRECTORY...
// Directories are replayed file by file in name order. A crash ends the program as it would end
// the fuzzer; otherwise it exits with status 0 after naming how many inputs ran.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool replay(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "replay: can't read %s\n", path.c_str());
        return false;
    }
    const std::vector<uint8_t> read((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // In a block of its own size, as libFuzzer passes it: a read past its end is then one past the
    // block, which the sanitizers see; read grew by doubling and has room beyond its end.
    const std::vector<uint8_t> bytes(read.begin(), read.end());
    std::fprintf(stderr, "replay: %s (%zu bytes)\n", path.c_str(), bytes.size());
    // An empty vector's data() may be null; libFuzzer never passes null.
    static const uint8_t nothing = 0;
    LLVMFuzzerTestOneInput(bytes.empty() ? &nothing : bytes.data(), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE-OR-DIRECTORY...\n", argv[0]);
        return 2;
    }
    size_t count = 0;
    for (int i = 1; i < argc; i++) {
        std::vector<std::filesystem::path> inputs;
        std::error_code error;
        if (std::filesystem::is_directory(argv[i], error)) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
            std::sort(inputs.begin(), inputs.end());
        } else {
            inputs.push_back(argv[i]);
        }
        for (const auto& input : inputs) {
            if (!replay(input))
                return 1;
            count++;
        }
    }
    std::fprintf(stderr, "replay: %zu inputs ran\n", count);
    return 0;
}
