// What a person does with each kind of file the file player opens, through
// the real chain at normal speed, printed as a table: a time search to a
// quarter, a half and three quarters of the file, a scan forward and one
// back each followed by the return to normal speed, and a pause and resume.
// For each: where the play lands (the time ffprobe gives the first picture
// shown at the new place, found among ffmpeg's decode of the file; for
// sound files the position the player reports), the pictures left out of
// normal play after it, and the errors the chain posted.
//
// A driver run by hand, not one of the suite's tests: it plays in real time
// (a sanitizer build skips it), about three minutes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "ChainHarness.h"
#include "Oracle.h"
#include "Reference.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using filereel_test::FileChain;
using filereel_test::ShownPicture;

constexpr double kSameAbove = 30.0;  // dB of luma PSNR: the same picture

struct Kind {
    const char* label;
    const char* file;  // under the fixtures folder
    bool pictures;
};

// ffmpeg's pictures (one per coded picture) and ffprobe's time of each,
// from the first picture's.
struct Reference {
    std::vector<std::vector<std::uint8_t>> luma;
    std::vector<double> seconds;
};

Reference reference_of(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    Reference r;
    const auto out = e2e::run_output("ffmpeg -v error -threads 1 -i '" + path.string() +
                                     "' -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -");
    const auto times = e2e::run_output("ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time "
                                       "-of csv=p=0 '" + path.string() + "'");
    if (!out || !times) return r;
    const std::size_t size = std::size_t{width} * height, frame = size * 3 / 2;
    for (std::size_t at = 0; at + frame <= out->size(); at += frame)
        r.luma.emplace_back(out->begin() + static_cast<std::ptrdiff_t>(at),
                            out->begin() + static_cast<std::ptrdiff_t>(at + size));
    std::istringstream lines(std::string(times->begin(), times->end()));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        // ffprobe has no time for some pictures of an elementary stream (its
        // last): a picture period after the one before.
        const bool known = line[0] != 'N';
        const double step = r.seconds.size() >= 2 ? r.seconds.back() - r.seconds[r.seconds.size() - 2] : 0.04;
        r.seconds.push_back(known ? std::stod(line) : r.seconds.empty() ? 0.0 : r.seconds.back() + step);
    }
    if (!r.seconds.empty()) {
        const double first = r.seconds.front();
        for (double& s : r.seconds) s -= first;
    }
    return r;
}

int which(const ShownPicture& p, const Reference& ref) {
    int best = -1;
    double best_psnr = kSameAbove;
    for (std::size_t i = 0; i < ref.luma.size(); ++i) {
        const double q = e2e::psnr(p.luma, ref.luma[i]);
        if (q > best_psnr) best_psnr = q, best = static_cast<int>(i);
    }
    return best;
}

// Pictures of normal play from `start` on: reference pictures passed over
// between one shown picture and the next (a picture shown again is none).
int lost_from(const std::vector<int>& idx, std::size_t start) {
    int lost = 0;
    for (std::size_t i = start + 1; i < idx.size(); ++i) {
        if (idx[i] < 0 || idx[i - 1] < 0) continue;
        const int d = idx[i] - idx[i - 1];
        if (d > 1 && d < 12) lost += d - 1;
    }
    return lost;
}

// Where the new place begins: the first picture after the order of the old
// place breaks (pictures of the old place on their way come first, a few
// at most), else the first one.
std::size_t new_place(const std::vector<int>& idx) {
    for (std::size_t k = 1; k < idx.size() && k <= 4; ++k)
        if (idx[k] >= 0 && idx[k - 1] >= 0 && idx[k] != idx[k - 1] + 1 && idx[k] != idx[k - 1]) return k;
    return 0;
}

std::string hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

std::string errors_text(const std::vector<std::uint32_t>& errors, std::size_t from) {
    std::string s;
    for (std::size_t i = from; i < errors.size(); ++i) s += (s.empty() ? "" : ",") + hex(errors[i]);
    return s.empty() ? "none" : s;
}

std::string seconds_text(double s) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f s", s);
    return b;
}

class Session {
public:
    Session(const Kind& kind, const fs::path& path) : m_kind(kind), m_path(path) {}

    bool start() {
        if (m_chain.player().Open(m_path.string().c_str()) != 0 || m_chain.player().Play() != 0) return false;
        if (!m_kind.pictures) return true;
        if (!m_chain.pictures_reach(3, 30s)) return false;
        const auto first = m_chain.pictures_from(0);
        m_reference = reference_of(m_path, first.front().width, first.front().height);
        return !m_reference.luma.empty() && m_reference.luma.size() == m_reference.seconds.size();
    }
    FileChain& chain() { return m_chain; }
    std::vector<int> indexes(std::size_t from) const {
        std::vector<int> out;
        for (const ShownPicture& p : m_chain.pictures_from(from)) out.push_back(which(p, m_reference));
        return out;
    }
    std::size_t pictures() const { return m_reference.luma.size(); }
    double time_of(int index) const { return index < 0 ? -1 : m_reference.seconds[static_cast<std::size_t>(index)]; }
    int position() {
        std::uint8_t at[3]{};
        m_chain.player().GetPosition(at);
        return at[0] * 3600 + at[1] * 60 + at[2];
    }
    // The play in hand goes on to its end, which is then forgotten: the
    // next operation starts from there, and no end of an earlier play is
    // taken for its own.
    void settle() {
        m_chain.run_until([&] { return m_chain.ended(); }, 30s);
        m_chain.forget_end();
    }
    // Waits for `count` more pictures (or the end) and reads what came.
    std::vector<int> pictures_after(std::size_t from, std::size_t count) {
        m_chain.run_until([&] { return m_chain.shown() >= from + count || m_chain.ended(); }, 20s);
        return indexes(from);
    }

private:
    Kind m_kind;
    fs::path m_path;
    FileChain m_chain;
    Reference m_reference;
};

struct Row {
    std::string kind, operation, landed, lost, errors;
};

void print(const std::vector<Row>& rows) {
    std::printf("\n| kind | operation | lands at | pictures lost | errors |\n| --- | --- | --- | --- | --- |\n");
    for (const Row& r : rows)
        std::printf("| %s | %s | %s | %s | %s |\n", r.kind.c_str(), r.operation.c_str(), r.landed.c_str(), r.lost.c_str(),
                    r.errors.c_str());
    std::fflush(stdout);
}

TEST(FileAcceptance, SeekScanPauseOnEveryKind) {
    if (!e2e::kBuildKeepsRealTime) GTEST_SKIP() << "a sanitizer build does not play in real time";
    const fs::path fixtures = filereel_test::media_folder().parent_path();
    const Kind kinds[] = {
        {"MPEG-1 system stream (.mpg)", "badfiles/vcd.mpg", true},
        {"MPEG-2 program stream", "badfiles/ps.mpg", true},
        {"RIFF/CDXA .dat", "badfiles/riff.dat", true},
        {"MPEG-1 video .m1v", "badfiles/es.m1v", true},
        {"MPEG-2 video .m2v", "badfiles/es.m2v", true},
        {"transport stream", "badfiles/ts.ts", true},
        {"AC-3", "badfiles/audio.ac3", false},
        {"MP2", "files/l2_44k_cbr.mp2", false},
        {"MP3 (lame)", "badfiles/lame.mp3", false},
    };
    std::vector<Row> rows;
    for (const Kind& kind : kinds) {
        // ORVEX_TABLE_KIND=<text> plays only the kinds whose file name holds it.
        if (const char* only = std::getenv("ORVEX_TABLE_KIND"); only && std::string(kind.file).find(only) == std::string::npos) continue;
        const fs::path path = fixtures / kind.file;
        if (!fs::exists(path)) GTEST_SKIP() << "fixtures missing: " << path;
        Session s(kind, path);
        std::string why;
        if (!s.chain().ready(&why)) GTEST_SKIP() << why;
        if (!s.start()) {
            ADD_FAILURE() << kind.file << ": does not start";
            rows.push_back(Row{kind.label, "open and play", "does not start", "-", errors_text(s.chain().errors(), 0)});
            continue;
        }
        FileChain& chain = s.chain();
        filereel::IFilePlayer& player = chain.player();
        std::uint8_t length[3]{};
        ASSERT_EQ(player.GetLength(length), 0u) << kind.file;
        const int seconds = length[0] * 3600 + length[1] * 60 + length[2];

        // Time search.
        for (const int percent : {25, 50, 75}) {
            const int target = seconds * percent / 100;
            const std::uint8_t hms[3] = {0, 0, static_cast<std::uint8_t>(target)};
            s.settle();
            const std::size_t shown = chain.shown(), errors = chain.errors().size();
            const std::uint32_t r = player.SetPosition(hms);
            Row row{kind.label, "seek " + std::to_string(percent) + " % (" + std::to_string(target) + " s)", "", "", ""};
            if (kind.pictures) {
                const std::vector<int> idx = s.pictures_after(shown, 12);
                const std::size_t first = new_place(idx);
                const double landed = idx.empty() ? -1 : s.time_of(idx[first]);
                row.landed = idx.empty() ? "nothing shown" : seconds_text(landed);
                row.lost = idx.empty() ? "-" : std::to_string(lost_from(idx, first));
                EXPECT_FALSE(idx.empty()) << kind.file << " " << row.operation;
                if (!idx.empty()) {
                    EXPECT_GE(landed, target - 0.6) << kind.file << " " << row.operation;
                    EXPECT_LE(landed, target + 1.0) << kind.file << " " << row.operation;
                }
            } else {
                const bool reached = chain.run_until([&] { return s.position() >= target || chain.ended(); }, 5s);
                row.landed = reached ? "position " + std::to_string(s.position()) + " s" : "position not reached";
                row.lost = "n/a";
                EXPECT_TRUE(reached) << kind.file << " " << row.operation;
            }
            row.errors = (r != 0 ? "answer " + hex(r) + "; " : "") + errors_text(chain.errors(), errors);
            EXPECT_EQ(r, 0u) << kind.file << " " << row.operation;
            EXPECT_EQ(chain.errors().size(), errors) << kind.file << " " << row.operation;
            rows.push_back(row);
        }

        // Scans, each from a place in the file, and back to normal speed.
        for (const std::int32_t speed : {2000, 52000}) {
            const std::uint8_t from_hms[3] = {0, 0, static_cast<std::uint8_t>(speed == 2000 ? 1 : std::max(seconds - 1, 1))};
            s.settle();
            player.SetPosition(from_hms);
            if (kind.pictures) s.pictures_after(chain.shown(), 2);
            const std::size_t errors = chain.errors().size();
            Row row{kind.label, speed == 2000 ? "scan forward (2000) and back to 1x" : "scan back (52000) and back to 1x",
                    "", "", ""};
            const std::uint32_t r = player.SetRate(speed);
            if (r != 0) {
                row.landed = "scan refused";
                row.lost = "-";
                row.errors = "answer " + hex(r) + "; " + errors_text(chain.errors(), errors);
                rows.push_back(row);
                continue;
            }
            // The return comes as soon as the scan has shown two pictures;
            // what was shown is looked at afterwards (a look takes a while).
            const std::size_t scan_from = chain.shown();
            if (kind.pictures) chain.run_until([&] { return chain.shown() >= scan_from + 2 || chain.ended(); }, 20s);
            const std::size_t from = chain.shown();
            chain.forget_end();
            const std::uint32_t back = player.SetRate(1000);
            chain.run_until([&] { return chain.shown() >= from + 15 || chain.ended(); }, 20s);
            const std::vector<int> scanned = kind.pictures ? s.indexes(scan_from) : std::vector<int>{};
            std::string scan_text;
            for (std::size_t i = 0; i < scanned.size() && i < from - scan_from; ++i)
                scan_text += (scan_text.empty() ? "" : " ") + seconds_text(s.time_of(scanned[i]));
            const std::vector<int> after = s.indexes(from);
            std::size_t first = 0;
            // Scan pictures still on their way come first; normal play begins
            // where two pictures follow one another.
            while (first + 1 < after.size() && !(after[first] >= 0 && after[first + 1] == after[first] + 1)) ++first;
            row.landed = "scan showed [" + scan_text + "]; 1x from " +
                         (after.empty() ? (chain.ended() ? std::string("the end") : std::string("nothing shown"))
                                        : seconds_text(s.time_of(after[first])));
            row.lost = after.empty() ? "-" : std::to_string(lost_from(after, first));
            row.errors = (back != 0 ? "answer " + hex(back) + "; " : "") + errors_text(chain.errors(), errors);
            EXPECT_GT(from, scan_from) << kind.file << " " << row.operation;
            EXPECT_EQ(back, 0u) << kind.file << " " << row.operation;
            EXPECT_EQ(chain.errors().size(), errors) << kind.file << " " << row.operation;
            rows.push_back(row);
        }

        // Pause and resume, from the start, to the end.
        {
            const std::size_t errors = chain.errors().size();
            s.settle();
            player.Stop();
            Row row{kind.label, "play from the start, pause at 1.5 s, resume", "", "", ""};
            std::size_t from = chain.shown();
            const std::uint32_t played = player.Play();
            if (kind.pictures) {
                std::size_t looked = from;
                chain.run_until([&] {
                    // The newest picture only: a look takes a while.
                    const std::size_t now = chain.shown();
                    if (now == looked) return chain.ended();
                    looked = now;
                    const auto idx = s.indexes(now - 1);
                    return (!idx.empty() && idx.back() >= 0 && s.time_of(idx.back()) >= 1.5) || chain.ended();
                }, 20s);
            } else {
                chain.run_until([&] { return s.position() >= 1 || chain.ended(); }, 20s);
            }
            const std::uint32_t paused = player.Pause();
            const std::size_t at_pause = chain.shown();
            const int position_at_pause = s.position();
            // Nothing moves while paused: a picture more than the one on its way is a fault.
            const bool moved = chain.run_until([&] { return chain.shown() > at_pause + 1 || chain.ended(); }, 500ms);
            const std::uint32_t resumed = player.Resume();
            chain.run_until([&] { return chain.ended(); }, 30s);
            if (kind.pictures) {
                const std::vector<int> idx = s.indexes(from);
                const std::size_t start = std::min(idx.size(), new_place(idx));
                const std::size_t pause_at = std::min(at_pause - from, idx.size());
                const int last = idx.empty() ? -1 : idx.back();
                row.landed = "paused at " + (pause_at > 0 ? seconds_text(s.time_of(idx[pause_at - 1])) : std::string("?")) +
                             (moved ? ", moved while paused" : "") + "; played to " + seconds_text(s.time_of(last));
                row.lost = std::to_string(lost_from(idx, start));
                EXPECT_EQ(lost_from(idx, start), 0) << kind.file << " " << row.operation;
                EXPECT_EQ(static_cast<std::size_t>(last + 1), s.pictures()) << kind.file << ": the last picture shown";
            } else {
                row.landed = "paused at position " + std::to_string(position_at_pause) + " s" +
                             (moved ? ", moved while paused" : "") + (chain.ended() ? "; played to the end" : "; no end");
                row.lost = "n/a";
            }
            EXPECT_FALSE(moved) << kind.file << " " << row.operation;
            EXPECT_TRUE(chain.ended()) << kind.file << " " << row.operation;
            row.errors = (played != 0 ? "play " + hex(played) + "; " : "") + (paused != 0 ? "pause " + hex(paused) + "; " : "") + (resumed != 0 ? "resume " + hex(resumed) + "; " : "") +
                         errors_text(chain.errors(), errors);
            EXPECT_EQ(chain.errors().size(), errors) << kind.file << " " << row.operation;
            rows.push_back(row);
        }
        player.Stop();
        print(std::vector<Row>(rows.end() - 6, rows.end()));
    }
    print(rows);
}

}  // namespace
