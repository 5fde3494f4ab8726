// Applying state records to the splitter: display mode, audio and
// subpicture selection, colour table, buttons.
#include "Message.h"
#include "PresEngine.h"

namespace stagehand {

void PresEngine::apply_queue() {
    while (auto record = m_queue.take()) {
        const StateRecord& r = *record;
        switch (r.type) {
        case StateRecord::kDisplayMode: apply_display_mode(r.display_mode); break;
        case StateRecord::kAudio: select_audio(r.audio_coding, r.audio_stream); break;
        case StateRecord::kSubpicture: select_subpicture(r.subpicture_display, r.subpicture_stream); break;
        case StateRecord::kButton:
            if (m_highlight_status != 0) {
                show_highlight(r.button, r.activated);
            } else {
                // No highlight information yet: the button waits behind the
                // next record.
                m_queue.put_back(r, 0);
                return;
            }
            break;
        case StateRecord::kColourTable:
            if (r.colour_table[0] != 0xFF) sp_set(::sp::param::Palette, r.colour_table);
            break;
        default: break;
        }
    }
}

void PresEngine::apply_current_record() {
    const StateRecord& c = m_queue.current();
    sp_set(::sp::param::VideoStandard, m_video_standard);
    sp_set(::sp::param::ScreenMode, m_display_flag1);
    apply_display_mode(c.display_mode);
    sp_set(::sp::param::Palette, c.colour_table);
    std::int32_t caption[2] = {0, c.caption_stream};
    sp_set(::sp::param::CaptionStream, caption);
    m_queue.queue_request_flag(c.request_flag);
    m_queue.queue_audio(c.audio_coding, c.audio_stream);
    m_queue.queue_subpicture(c.subpicture_display, c.subpicture_stream);
    m_queue.queue_button(c.button, 0);
}

// Display modes 0..5: each gives the record for the window and the
// splitter, and the mode the PCI picks its button group by. Modes 3-5 pick
// their own group only with both display flags set; otherwise that of 2.
void PresEngine::apply_display_mode(std::int32_t mode) {
    bool both = m_display_flag1 && m_display_flag2;
    DisplayMessage message{};
    std::int32_t button_mode;
    switch (mode) {
    case 0:
    case 1: message = {0, 3}; button_mode = 1; mode = 1; break;
    case 2: message = {3, 3}; button_mode = 2; break;
    case 3: message = {3, 0}; button_mode = both ? 3 : 2; break;
    case 4: message = {3, 2}; button_mode = both ? 4 : 2; break;
    case 5: message = {3, 1}; button_mode = both ? 5 : 2; break;
    default: return;
    }
    m_display_mode = mode;
    m_button_mode = button_mode;
    if (m_pci) m_pci->set_display_mode(button_mode);
    // The window gets a copy of the two values, never a pointer into the engine.
    platform::post_message_with_data(m_notify.target(), platform::kMessageDisplayChange, 1, &message, sizeof message);
    sp_set(::sp::param::DisplayMode, message);
}

void PresEngine::select_audio(std::int32_t coding, std::int32_t stream) {
    if (stream < 0 || stream > 7) return;
    std::int32_t code;
    switch (coding) {
    case 0: code = 1; break;
    case 1: code = 0; break;
    case 2: case 3: case 12: code = 6; break;
    case 4: code = 7; break;
    case 5: code = 8; break;
    case 6: code = 9; break;
    case 7: code = 10; break;
    case 8: code = 11; break;
    case 9: code = 12; break;
    case 10: code = 4; break;
    case 11: code = 5; break;
    case 13: code = 2; break;
    case 14: code = 3; break;
    default: code = 0; break;
    }
    m_audio_kind = code <= 3 ? 0 : code <= 6 ? 1 : 2;  // AC-3, MPEG, LPCM
    m_audio_stream = stream;
    std::int32_t select[3] = {0, m_audio_kind, m_audio_stream};
    sp_set(::sp::param::AudioSelect, select);
}

void PresEngine::select_subpicture(std::int32_t display, std::int32_t stream) {
    if (stream < 0 || stream >= 64) return;
    if (m_highlight_status != 0) display = 1;
    m_subpicture_display = display;
    m_subpicture_stream = stream;
    std::int32_t select[3] = {0, display, stream};
    sp_set(::sp::param::SubpicSelect, select);
    std::int32_t extended[3] = {0, stream, m_suppress};
    sp_set(::sp::param::SubpicSelectEx, extended);
}

}  // namespace stagehand
