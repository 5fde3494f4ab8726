// Button and user-operation queries from the PCI, and highlights.
#include <cstring>

#include "PresEngine.h"

namespace stagehand {

// The lock taken in button_command is released before this sends the queued highlight.
std::uint32_t PresEngine::ButtonCommand(tagButtonRequest* request) {
    const std::uint32_t result = button_command(request);
    issue_commands(false);  // the highlight
    return result;
}

// Resolves the request to a button number, writes back Button, Command and Activated, and keeps
// the choice for apply_last_button. kOk does not mean a button was found: an unknown Kind or an
// invalid number leaves the request as it came.
std::uint32_t PresEngine::button_command(tagButtonRequest* request) {
    std::lock_guard lock(m_mutex);
    std::uint8_t state = m_state;
    if (!request || !m_pci || state == kClosed || state == kStopping || m_pci->button_count() == 0)
        return kNoButton;
    int current = request->CurrentButton;
    int button = 0;
    bool activate = false;
    switch (request->Kind) {
    case button::Up: case button::Down: case button::Left: case button::Right:
        // Subtracting Up must give the direction codes of neighbour, 0 for up to 3 for right, so
        // the four Kind values have to stay consecutive in this order. auto_action makes some
        // buttons activate as soon as they are reached.
        button = m_pci->neighbour(current, request->Kind - button::Up);
        activate = m_pci->auto_action(button);
        break;
    case button::Select: button = request->Button; break;
    case button::Activate:
        // Here the caller's number includes the PCI's offset: 12 with an offset of 10 means button
        // 2.
        button = request->Button - m_pci->button_offset();
        activate = true;
        break;
    case button::SelectAt: button = m_pci->button_at(request->X, request->Y); break;
    case button::ActivateAt:
        button = m_pci->button_at(request->X, request->Y);
        activate = true;
        break;
    default: return kOk;
    }
    // Numbers from the disc or the caller: only a button the PCI holds.
    if (button <= 0 || button > kMaxButtons || !m_pci->valid_button(button)) return kOk;
    request->Button = static_cast<std::uint16_t>(button);
    if (activate) m_pci->command(button, request->Command);
    else std::memset(request->Command, 0, sizeof request->Command);
    // Before the end of the cell the choice is queued as well as shown; after it, only shown.
    if (!m_end_of_cell) m_queue.queue_button(button, activate);
    show_highlight(button, activate);
    m_button = button;
    m_button_activated = activate;
    request->Activated = activate;
    return kOk;
}

// Treats the button as activated, shown at once after the end of the cell and queued before it.
std::uint32_t PresEngine::SelectButton(std::int32_t button, std::uint8_t* command) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_pci) return kOk;
        std::uint8_t ignored[8];
        // command checks the number itself and writes eight zero bytes for a bad one, so it can
        // run before the range check. It needs somewhere to write, hence the spare buffer.
        m_pci->command(button, command ? command : ignored);
        if (button < 0 || button > kMaxButtons) return kOk;
        if (m_end_of_cell) show_highlight(button, 1);
        else m_queue.queue_button(button, 1);
    }
    issue_commands(false);
    return kOk;
}

std::uint32_t PresEngine::GetDisabledUOPs(std::int32_t bit, std::int32_t* out) {
    std::lock_guard lock(m_mutex);
    // 0xFFFF asks for the whole mask, which comes back as the return value in place of a result
    // code; out stays untouched.
    if (bit == 0xFFFF) return m_pci ? m_pci->user_op_mask() : 0;
    if (out) *out = m_pci ? m_pci->prohibited(bit) : 0;
    return kOk;
}

std::uint32_t PresEngine::GetHighlight(tagButtonRequest* request) {
    std::lock_guard lock(m_mutex);
    if (!request) return kOk;
    if (m_pci && (m_highlight_changed || m_pci->new_highlight())) {
        m_highlight_changed = false;
        if (int forced = m_pci->forced_select(); forced != 0) {
            request->Kind = button::ForcedSelection;
            request->Button = static_cast<std::uint16_t>(forced);
        }
    }
    // This runs second, so a forced activation replaces a forced selection written just above.
    if (request->In != 0 && m_highlight_pci) {
        if (int forced = m_highlight_pci->forced_activate(); forced != 0) {
            request->Kind = button::ForcedActivation;
            request->Button = static_cast<std::uint16_t>(forced);
            m_highlight_pci->command(forced, request->Command);
        }
    }
    return kOk;
}

std::uint32_t PresEngine::IsButtonValid(std::int32_t button, std::int32_t* valid) {
    std::lock_guard lock(m_mutex);
    if (valid) *valid = m_pci && m_pci->valid_button(button) ? 1 : 0;
    return kOk;
}

void PresEngine::show_highlight(int button, int activated) {
    if (button > kMaxButtons || button < 0) return;
    // Done before the comparison, so 0 and 1 count as the same button.
    if (button == 0) button = 1;
    if (button == m_last_shown_button && activated == m_last_shown_activated) return;
    if (m_pci && m_highlight_status != 0) {
        ButtonRect rect;
        // Returning here leaves the last-shown pair alone, so the same button is tried again on
        // the next call.
        if (!m_pci->rectangle(button, m_display_flag1 && m_display_flag2, &rect)) return;
        HighlightRecord h{};
        h.status = m_highlight_status;
        h.start_time = static_cast<std::int32_t>(m_pci->highlight_start());
        h.end_time = static_cast<std::int32_t>(activated ? m_pci->highlight_end() : m_pci->selection_end());
        h.x_start = rect.x_start;
        h.y_start = rect.y_start;
        h.x_end = rect.x_end;
        h.y_end = rect.y_end;
        // Entry 0 is the lowest four bits of each two-byte group: 0x12 0x34 gives colours 4, 3, 2,
        // 1. Without a colour entry all eight values stay 0.
        if (const std::uint8_t* c = m_pci->colours(button, activated != 0)) {
            h.colours[0] = c[1] & 0x0F;  // background
            h.colours[1] = c[1] >> 4;    // pattern
            h.colours[2] = c[0] & 0x0F;  // emphasis 1
            h.colours[3] = c[0] >> 4;    // emphasis 2
            h.contrasts[0] = c[3] & 0x0F;
            h.contrasts[1] = c[3] >> 4;
            h.contrasts[2] = c[2] & 0x0F;
            h.contrasts[3] = c[2] >> 4;
        }
        sp_set(::sp::param::Highlight, h);
    }
    m_last_shown_button = button;
    m_last_shown_activated = activated;
}

// A value of 255 in m_button means no button is held; the queue's last button record is then used,
// if there is one.
void PresEngine::apply_last_button() {
    if (m_button != 255) {
        show_highlight(m_button, m_button_activated);
    } else if (auto r = m_queue.last_of_type(StateRecord::kButton)) {
        show_highlight(r->button, r->activated);
    }
}

}  // namespace stagehand
