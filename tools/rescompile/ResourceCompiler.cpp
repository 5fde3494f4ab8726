// orvex_rescompile <output.cpp> <depfile> <manifest>...
// Writes the C++ source of a resource library: the bytes of every entry of
// the manifests and the exported table that lists them. The depfile names
// the manifests and every image they read, so the library is rebuilt when
// one changes.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "Manifest.h"

namespace {

const char* KindName(orvex::ResourceKind kind) {
    return kind == orvex::ResourceKind::Text ? "orvex::ResourceKind::Text" : "orvex::ResourceKind::Bitmap";
}

std::string Source(const std::vector<rescompile::ManifestEntry>& entries) {
    std::ostringstream out;
    out << "// Made by orvex_rescompile; do not edit.\n"
        << "#include \"Export.h\"\n#include \"ResourceTable.h\"\n\nnamespace {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Texts keep a terminating zero after their counted bytes.
        const std::string& bytes = entries[i].bytes;
        out << "const unsigned char kData" << i << "[] = {";
        for (std::size_t b = 0; b < bytes.size(); ++b) {
            out << (b % 24 == 0 ? "\n  " : "") << static_cast<unsigned>(static_cast<unsigned char>(bytes[b])) << ',';
        }
        out << (entries[i].kind == orvex::ResourceKind::Text ? "0" : "") << "};\n";
    }
    out << "const orvex::ResourceEntry kEntries[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out << "  {" << KindName(entries[i].kind) << ", " << entries[i].id << "u, kData" << i << ", "
            << entries[i].bytes.size() << "u},\n";
    }
    if (entries.empty()) out << "  {orvex::ResourceKind::Text, 0u, nullptr, 0u},\n";
    out << "};\n}  // namespace\n\n"
        << "extern \"C\" __attribute__((visibility(\"default\"))) const orvex::ResourceTable OrvexResourceTable = {\n"
        << "  orvex::kResourceTableMagic, orvex::kResourceTableVersion, " << entries.size() << "u, kEntries};\n";
    return out.str();
}

std::string Escaped(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '$' || c == '#') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: orvex_rescompile <output.cpp> <depfile> <manifest>...\n";
        return 2;
    }
    try {
        const std::vector<std::filesystem::path> manifests(argv + 3, argv + argc);
        const std::vector<rescompile::ManifestEntry> entries = rescompile::ReadManifests(manifests);
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out << Source(entries);
        if (!out) throw std::runtime_error(std::string("cannot write ") + argv[1]);
        std::ofstream dep(argv[2], std::ios::trunc);
        dep << Escaped(argv[1]) << ":";
        for (const auto& manifest : manifests) dep << " \\\n  " << Escaped(manifest.string());
        for (const auto& entry : entries) {
            if (!entry.file.empty()) dep << " \\\n  " << Escaped(entry.file.string());
        }
        dep << "\n";
    } catch (const std::exception& e) {
        std::cerr << "orvex_rescompile: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
