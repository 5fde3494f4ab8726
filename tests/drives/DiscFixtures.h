/*
 * Gives the disc tests expected values from sources other than the code under test. Two parsers
 * turn tool listings into records whose paths are relative to the disc root and use backslashes,
 * so a test can put a drive letter in front. dd reads the sectors at a record's extent straight
 * from the image file, and cue_track_start gives the sector where a track begins. The readers
 * report a missing file as an empty or zero result, so callers need to check for the fixture or
 * the number of records.
 */
#pragma once
// Shared by the drive and disc manager tests: where the disc fixtures are,
// the extents that `isoinfo -l` reported for each image, and `dd` as the
// oracle for sector contents.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace disc_test {

// Without ORVEX_FIXTURES the path is relative, so the tests must then run from the folder that
// holds fixtures.
inline std::string fixtures_root() {
    const char* root = std::getenv("ORVEX_FIXTURES");
    return root ? root : "fixtures";
}
inline std::string fixture(const std::string& name) { return fixtures_root() + "/disc/" + name; }

inline bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body; in a
// helper the test would carry on after it.
#define REQUIRE_FIXTURE(path)                                                                  \
    do {                                                                                       \
        if (!disc_test::exists(path)) GTEST_SKIP() << "run tools/make-fixtures.sh: no " << path; \
    } while (0)

struct ListedFile {
    std::string path;  // "DIR1\\SUB\\B.DAT", no version
    std::uint32_t extent = 0;
    std::uint64_t size = 0;
    bool directory = false;
};

// Parses `isoinfo -l` output.
inline std::vector<ListedFile> parse_isoinfo_listing(std::istream& in) {
    std::vector<ListedFile> files;
    std::string line, folder;
    const std::string head = "Directory listing of /";
    while (std::getline(in, line)) {
        if (line.rfind(head, 0) == 0) {
            // "Directory listing of /DIR1/" leaves "DIR1/" and the root leaves nothing, so folder
            // and name join later without a separator.
            folder = line.substr(head.size());
            for (char& c : folder)
                if (c == '/') c = '\\';
            continue;
        }
        const auto open = line.find('['), close = line.find(']');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream before(line.substr(0, open)), inside(line.substr(open + 1, close - open - 1));
        std::string perms, links, uid, gid, size;
        before >> perms >> links >> uid >> gid >> size;
        ListedFile f;
        unsigned flags = 0;
        inside >> f.extent >> std::hex >> flags;
        std::string name = line.substr(close + 1);
        // The padding has to go first, or "." and ".." would not match below and a folder would
        // list itself and its parent.
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        if (name == "." || name == "..") continue;
        if (auto semi = name.find(';'); semi != std::string::npos) name.resize(semi);
        f.path = folder + name;
        f.size = std::stoull(size);
        f.directory = perms[0] == 'd';
        files.push_back(f);
    }
    return files;
}
inline std::vector<ListedFile> read_isoinfo_listing(const std::string& listing_path) {
    std::ifstream in(listing_path);
    return parse_isoinfo_listing(in);
}

// Output of a command, or empty when it cannot run.
inline std::string run_command(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// Parses the ISO 9660 dump of `vcd-info`: "[LSN    558]    690228 (   608256)
// AVSEQ01.DAT;1", where a size in brackets is that of a Form 2 file as the
// file system records it.
struct VcdInfoFile {
    std::string path;
    std::uint32_t extent = 0;
    std::uint64_t size = 0;  // as the ISO 9660 record has it
    bool form2 = false;
};
inline std::vector<VcdInfoFile> read_vcd_info(const std::string& path) {
    std::vector<VcdInfoFile> files;
    std::ifstream in(path);
    std::string line, folder;
    while (std::getline(in, line)) {
        if (line.size() > 3 && line.rfind(" /", 0) == 0 && line.back() == ':') {
            // " /MPEGAV/:" has 10 characters; the 7 from position 2 are "MPEGAV/", without the
            // leading slash and the colon.
            folder = line.substr(2, line.size() - 3);
            for (char& c : folder)
                if (c == '/') c = '\\';
            continue;
        }
        const auto lsn = line.find("[LSN");
        if (lsn == std::string::npos || line.find("  - ") != 0) continue;
        std::istringstream rest(line.substr(lsn + 4));
        VcdInfoFile f;
        std::string close, size, name;
        rest >> f.extent >> close >> size;
        if (rest.peek() == ' ') rest >> std::ws;
        if (rest.peek() == '(') {
            std::string recorded;
            rest.get();
            rest >> recorded;
            f.form2 = true;
            // The recorded size counts 2048 bytes a sector: 608256 is 297 sectors, while 690228 is
            // 297 × 2324. Sector counts are later found by dividing by 2048, so the recorded size
            // replaces the other.
            size = recorded.substr(0, recorded.find(')'));
            rest.ignore(1);
        }
        rest >> name;
        if (auto semi = name.find(';'); semi != std::string::npos) name.resize(semi);
        f.path = folder + name;
        f.size = std::stoull(size);
        files.push_back(f);
    }
    return files;
}

// `dd` of part of a file: count blocks of bs bytes from block skip.
inline std::string dd(const std::string& file, std::size_t bs, std::size_t skip, std::size_t count) {
    return run_command("dd if='" + file + "' bs=" + std::to_string(bs) + " skip=" + std::to_string(skip) +
                       " count=" + std::to_string(count) + " status=none");
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The address of a cue sheet's "TRACK nn" INDEX 01, in sectors.
inline std::uint32_t cue_track_start(const std::string& cue, int track) {
    std::ifstream in(cue);
    std::string line;
    int current = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword == "TRACK") words >> current;
        if (keyword == "INDEX" && current == track) {
            std::string index, msf;
            words >> index >> msf;
            // INDEX 00 is the pregap, which is not where the track starts.
            if (index != "01") continue;
            const unsigned m = std::stoul(msf.substr(0, 2)), s = std::stoul(msf.substr(3, 2)),
                           f = std::stoul(msf.substr(6, 2));
            // A second has 75 sectors: 00:04:10 gives 4 × 75 + 10 = 310. The 150-sector offset of
            // disc addresses is not added.
            return (m * 60 + s) * 75 + f;
        }
    }
    // 0 is also a valid start for a first track, so a caller must rule it out itself to notice a
    // missing one.
    return 0;
}

}  // namespace disc_test
