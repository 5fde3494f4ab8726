#pragma once
#include <string>
#include <vector>

#include "Mixer.h"

// How the mixer component's lines map onto a card's simple mixer elements:
// the element names a destination is served by, the source keywords, and
// the kind of source an element name stands for.

// Element names that serve a destination, the first present wins; none for
// destinations a card's playback elements do not have.
std::vector<std::string> DestinationElementNames(TDestLine line);
// Upper-case keywords of a source line ("CD" for _SrcCompactDisc).
std::vector<std::string> SourceKeywords(TSrcLine line);
// Whether an element name matches one of the keywords: the name, upper-cased,
// equals the keyword's first characters (the empty name matches any).
bool SourceNameMatches(const std::string& name, const std::vector<std::string>& keywords);

// The kinds of source the mixer distinguishes.
enum class SourceKind { None, Line, CompactDisc, WaveOut, Auxiliary, Analog, Digital, Microphone, PcSpeaker,
                        Synthesizer, Telephone };
SourceKind SourceKindOf(TSrcLine line);
// The kind an element's name stands for ("PCM" plays the wave output).
SourceKind SourceKindOfElement(const std::string& name);
