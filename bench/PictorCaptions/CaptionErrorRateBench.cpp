// PictorCaptionsBench SENTENCES RENDER_DIR FONTS: the character error rate
// of the caption recognition on each rendering RENDER_DIR/FONT-SIZE-COLOUR.mpg
// of the SENTENCES (one subtitle a line, "|" between its lines), read
// through the player's subpicture path into the caption ring; then the
// recognition's own cost per text line on one core, in the thread's
// processor time; exits 1 when a line costs 1 ms or more.
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CaptionRecognizer.h"
#include "EditDistance.h"
#include "SpuFile.h"
#include "SubtitlePalette.h"
#include "SubtitleStream.h"

using namespace orvex::captions_tools;

namespace {

const int kSizes[] = {20, 24, 28, 32, 36, 40};
const char* const kColours[] = {"white", "yellow"};

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string s; std::getline(in, s);) out.push_back(s);
    return out;
}

// Lines joined by single spaces: spumux breaks lines too long for the
// picture where a space was.
std::string Joined(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' || c == '|' ? ' ' : c;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// A caption line must cost less than this on one core.
constexpr double kCostLimitMs = 1.0;

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Count {
    std::size_t errors = 0, characters = 0;
    double Rate() const { return characters ? 100.0 * static_cast<double>(errors) / static_cast<double>(characters) : -1; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SENTENCES RENDER_DIR FONTS\n", argv[0]);
        return 2;
    }
    const std::vector<std::string> sentences = ReadLines(argv[1]);
    const std::string dir = argv[2];
    std::vector<std::string> fonts;
    for (const std::string& line : ReadLines(argv[3])) {
        if (line.empty() || line[0] == '#') continue;
        fonts.push_back(line.substr(0, line.find(' ')));
    }
    std::map<std::string, Count> perFont;
    Count all;
    std::vector<std::string> misreads;
    std::printf("%-22s", "font");
    for (int size : kSizes) std::printf(" %6d px", size);
    std::printf("   (white / yellow, %% CER)\n");
    for (const std::string& font : fonts) {
        std::printf("%-22s", font.c_str());
        for (int size : kSizes) {
            std::string cell;
            for (const char* colour : kColours) {
                const std::string file = font + "-" + std::to_string(size) + "-" + colour + ".mpg";
                std::vector<RecognisedSubtitle> read;
                Count c;
                if (!RecogniseSubtitleStream(dir + "/" + file, read) || read.size() != sentences.size()) {
                    std::fprintf(stderr, "%s: %zu units read, %zu sentences\n", file.c_str(), read.size(), sentences.size());
                    cell += cell.empty() ? " ---" : "/---";
                    continue;
                }
                for (std::size_t i = 0; i < sentences.size(); ++i) {
                    const std::string got = Joined(read[i].text);
                    const std::size_t e = caption_test::EditDistance(got, Joined(sentences[i]));
                    c.errors += e;
                    c.characters += sentences[i].size();
                    if (e) misreads.push_back(file + ": \"" + sentences[i] + "\" read as \"" + got + "\"");
                }
                perFont[font].errors += c.errors;
                perFont[font].characters += c.characters;
                all.errors += c.errors;
                all.characters += c.characters;
                char v[16];
                std::snprintf(v, sizeof v, "%.1f", c.Rate());
                cell += (cell.empty() ? "" : "/") + std::string(v);
            }
            std::printf(" %9s", cell.c_str());
        }
        std::printf("   all %.2f %%\n", perFont[font].Rate());
    }
    std::printf("all renderings: %.2f %% (%zu errors in %zu characters)\n", all.Rate(), all.errors, all.characters);
    for (const std::string& m : misreads) std::printf("  %s\n", m.c_str());

    // Cost: the recognition alone on the decoded images of every white
    // rendering, per text line.
    std::vector<std::vector<std::uint16_t>> images;
    std::vector<std::pair<int, int>> shapes;
    std::size_t textLines = 0;
    std::size_t linesPerRendering = 0;
    for (const std::string& s : sentences) linesPerRendering += 1 + static_cast<std::size_t>(std::count(s.begin(), s.end(), '|'));
    for (const std::string& font : fonts)
        for (int size : kSizes) {
            const auto units = ReadSubtitleBitmaps(dir + "/" + font + "-" + std::to_string(size) + "-white.mpg");
            if (units.size() != sentences.size()) continue;
            for (const SubtitleBitmap& unit : units) {
                int stride = 0;
                images.push_back(LumaImage(unit, kSubtitleLuma, &stride));
                shapes.push_back({stride, unit.height});
            }
            textLines += linesPerRendering;
        }
    orvex::pictor::captions::CaptionRecognizer recognizer;
    std::vector<std::string> lines;
    constexpr int kRounds = 3;
    // Processor time of this thread alone (not the wall clock, not the
    // process's other threads): the figure does not depend on what else the
    // machine runs.
    const double started = ThreadCpuSeconds();
    for (int r = 0; r < kRounds; ++r)
        for (std::size_t i = 0; i < images.size(); ++i)
            recognizer.Recognize(images[i].data(), shapes[i].first, shapes[i].second, lines);
    const double seconds = ThreadCpuSeconds() - started;
    const double perLineMs = textLines ? 1000.0 * seconds / static_cast<double>(textLines * kRounds) : 0;
    std::printf("recognition cost: %.3f ms of thread processor time per text line (%zu images, %zu lines, %d rounds, "
                "one thread); limit %.1f ms\n",
                perLineMs, images.size(), textLines, kRounds, kCostLimitMs);
    if (textLines == 0 || perLineMs >= kCostLimitMs) {
        std::printf("recognition cost: %s\n", textLines ? "OVER THE LIMIT" : "no rendering to time");
        return 1;
    }
    return 0;
}
