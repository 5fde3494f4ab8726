// The two entry points the audio host binds by name.
#include "Layerdec.h"
#include "MpegAudioDecoder.h"

ORVEX_EXPORT std::int32_t AUDIODEC_Create(IAudioDec** out) { return layerdec::create_decoder(out); }

ORVEX_EXPORT std::int32_t AUDIODEC_Destroy(IAudioDec* obj) { return layerdec::destroy_decoder(obj); }
