// Runs a libFuzzer-style target without libFuzzer: every file named on the
// command line (or found in a named folder) is fed as it is, then a fixed
// number of deterministic mutations of each (bit flips, truncations,
// inserted and repeated bytes). The run is repeatable and bounded, so it can
// stand in the ordinary test suite and under the sanitizers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void run(const std::vector<std::uint8_t>& input) {
    // Copy into an exact-size buffer so reads past the end are caught.
    std::vector<std::uint8_t> exact(input);
    LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
}

void mutate_and_run(const std::vector<std::uint8_t>& seed, std::mt19937& rng, int rounds) {
    for (int r = 0; r < rounds; ++r) {
        std::vector<std::uint8_t> m(seed);
        int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits && !m.empty(); ++e) {
            std::size_t at = rng() % m.size();
            switch (rng() % 5) {
            case 0: m[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
            case 1: m[at] = static_cast<std::uint8_t>(rng()); break;
            case 2: m.resize(at); break;
            case 3: m.insert(m.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng())); break;
            case 4: m[at] = (rng() & 1) ? 0xFF : 0x00; break;
            }
        }
        run(m);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> seeds;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            for (auto& e : std::filesystem::recursive_directory_iterator(p))
                if (e.is_regular_file()) seeds.push_back(e.path());
        } else if (std::filesystem::exists(p)) {
            seeds.push_back(p);
        }
    }
    const char* env = std::getenv("ORVEX_FUZZ_ROUNDS");
    int rounds = env ? std::atoi(env) : 200;
    std::mt19937 rng(12345);
    run({});
    std::vector<std::uint8_t> random_input(4096);
    for (int i = 0; i < rounds; ++i) {
        random_input.resize(rng() % 4096);
        for (auto& b : random_input) b = static_cast<std::uint8_t>(rng());
        run(random_input);
    }
    for (auto& s : seeds) {
        auto data = read_file(s);
        if (data.size() > (1u << 20)) data.resize(1u << 20);
        run(data);
        mutate_and_run(data, rng, rounds);
    }
    std::printf("fuzz driver: %zu seeds, %d rounds each\n", seeds.size(), rounds);
    return 0;
}
