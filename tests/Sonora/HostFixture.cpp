/*
 * Holds and releases the decoder double's decodes through two functions looked up by name in its
 * library.
 */
#include "HostFixture.h"

namespace hosttest {

DecoderHold::DecoderHold(const char* library_name) : m_library(platform::Library::load(library_name)) {
    if (!m_library) return;
    m_hold = m_library->function<void (*)(bool)>("test_decoder_hold");
    m_held = m_library->function<bool (*)()>("test_decoder_held");
}

void DecoderHold::hold() {
    if (m_hold != nullptr) m_hold(true);
}

void DecoderHold::release() {
    if (m_hold != nullptr) m_hold(false);
}

bool DecoderHold::held() const { return m_held != nullptr && m_held(); }

// While m_held is null, held() stays false, so this returns false only after wait_until's default
// 60 seconds.
bool DecoderHold::wait_held() {
    return sonoratest::wait_until([&] { return held(); });
}

}  // namespace hosttest
