/*
 * Maps destination and source lines to the names that mixer elements carry. TMixer::ResolveLine
 * looks for a destination by exact name, then for a source by keyword, and falls back to comparing
 * the kind of the line with the kind guessed from each element's name. The functions keep no
 * state, and source names are compared in upper case.
 */
#include "MixerLines.h"

#include <cctype>

namespace {

std::string upper(const std::string& s) {
    std::string out = s;
    // The cast matters because toupper is undefined for negative char values.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool starts_with_any(const std::string& name, std::initializer_list<const char*> prefixes) {
    for (const char* p : prefixes)
        if (name.rfind(p, 0) == 0) return true;
    return false;
}

}  // namespace

std::vector<std::string> DestinationElementNames(TDestLine line) {
    switch (line) {
    // The order is a preference: "PCM" is tried only when no element is called "Master".
    case TDestLine::_DestSpeakers: return {"Master", "PCM"};
    case TDestLine::_DestHeadphones: return {"Headphone"};
    case TDestLine::_DestLine: return {"Line Out"};
    case TDestLine::_DestDigital: return {"IEC958"};
    // An empty list matches no element, so ResolveLine marks such a destination invalid.
    default: return {};
    }
}

std::vector<std::string> SourceKeywords(TSrcLine line) {
    switch (line) {
    case TSrcLine::_SrcLine: return {"LINE"};
    case TSrcLine::_SrcCompactDisc: return {"CD"};
    case TSrcLine::_SrcWaveOut: return {"WAVE"};
    case TSrcLine::_SrcAuxiliary: return {"AUX"};
    case TSrcLine::_SrcAnalog: return {"ANALOG"};
    case TSrcLine::_SrcDigital: return {"DIGITAL"};
    case TSrcLine::_SrcMicrophone: return {"MIC"};
    case TSrcLine::_SrcPcSpeaker: return {"PC"};
    case TSrcLine::_SrcFmSynthesizer: return {"FM", "SYNTH"};
    case TSrcLine::_SrcMidi: return {"MIDI", "WAVETABLE"};
    case TSrcLine::_SrcTelephone: return {"TEL"};
    default: return {};
    }
}

// The element's name has to be the beginning of a keyword, not the reverse: "Mic" matches "MIC",
// but "Line In" is longer than "LINE" and is left to the search by kind.
bool SourceNameMatches(const std::string& name, const std::vector<std::string>& keywords) {
    const std::string n = upper(name);
    for (const std::string& k : keywords)
        if (n.size() <= k.size() && k.compare(0, n.size(), n) == 0) return true;
    return false;
}

SourceKind SourceKindOf(TSrcLine line) {
    switch (line) {
    case TSrcLine::_SrcLine: return SourceKind::Line;
    case TSrcLine::_SrcCompactDisc: return SourceKind::CompactDisc;
    case TSrcLine::_SrcWaveOut: return SourceKind::WaveOut;
    case TSrcLine::_SrcAuxiliary: return SourceKind::Auxiliary;
    case TSrcLine::_SrcAnalog: return SourceKind::Analog;
    case TSrcLine::_SrcDigital: return SourceKind::Digital;
    case TSrcLine::_SrcMicrophone: return SourceKind::Microphone;
    case TSrcLine::_SrcPcSpeaker: return SourceKind::PcSpeaker;
    // Both lines share one kind, so the search by kind can give them the same element.
    case TSrcLine::_SrcFmSynthesizer:
    case TSrcLine::_SrcMidi: return SourceKind::Synthesizer;
    case TSrcLine::_SrcTelephone: return SourceKind::Telephone;
    default: return SourceKind::None;
    }
}

SourceKind SourceKindOfElement(const std::string& name) {
    const std::string n = upper(name);
    // "WAVE" counts only alone or before a space, which leaves "WAVETABLE" to the synthesizer test
    // below.
    if (starts_with_any(n, {"PCM", "WAVE "}) || n == "WAVE") return SourceKind::WaveOut;
    if (starts_with_any(n, {"CD"})) return SourceKind::CompactDisc;
    if (starts_with_any(n, {"LINE"})) return SourceKind::Line;
    if (starts_with_any(n, {"AUX"})) return SourceKind::Auxiliary;
    if (starts_with_any(n, {"ANALOG"})) return SourceKind::Analog;
    if (starts_with_any(n, {"IEC958", "SPDIF", "DIGITAL"})) return SourceKind::Digital;
    // Found anywhere in the name, so "Front Mic" counts, unless an earlier prefix has already
    // decided.
    if (n.find("MIC") != std::string::npos) return SourceKind::Microphone;
    if (starts_with_any(n, {"BEEP", "PC SPEAKER", "PC BEEP"})) return SourceKind::PcSpeaker;
    if (starts_with_any(n, {"SYNTH", "FM", "MIDI", "WAVETABLE"})) return SourceKind::Synthesizer;
    // Tested as a prefix, so "Headphone" is not taken for a telephone.
    if (starts_with_any(n, {"PHONE"})) return SourceKind::Telephone;
    // ResolveLine skips the search by kind for a line of kind None, so an element with an unknown
    // name is not picked by it.
    return SourceKind::None;
}
