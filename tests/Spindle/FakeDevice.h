/*
 * Stands in for a drive at the level of SCSI commands, so that the manager's real code runs
 * without hardware. The manager opens a device through the function FakeDrives gives it, and each
 * command is first recorded in the shared state and then answered from it. Tests hold the same
 * state, so they can change answers between calls and read the record even after the manager is
 * gone.
 */
#pragma once
// A SCSI device for the disc manager's tests: records every command block
// and answers through a function the test sets.
#include <functional>
#include <memory>
#include <vector>

#include "DiscManager.h"
#include "Scsi.h"

namespace spindle_test {

// Owns a copy of the block, because the span given to execute need not outlive the call.
struct Sent {
    std::vector<std::uint8_t> cdb;
    platform::ScsiDirection direction;
    std::size_t length;
    unsigned timeout_ms;
};

struct FakeState {
    std::vector<Sent> sent;
    // Answers a command; may write up to `length` bytes into `buffer`.
    std::function<platform::ScsiResult(const Sent&, std::uint8_t* buffer)> respond;
    // One MiB, so short reads go out as one transfer unless a test lowers it.
    std::size_t max_transfer = 1 << 20;
    std::vector<platform::ScsiUnit> units{platform::ScsiUnit{}};
};

class FakeDevice final : public platform::ScsiDevice {
public:
    explicit FakeDevice(std::shared_ptr<FakeState> state) : m_state(std::move(state)) {}
    platform::ScsiResult execute(std::span<const std::uint8_t> cdb, platform::ScsiDirection direction, void* buffer,
                                 std::size_t length, unsigned timeout_ms) override {
        Sent s{{cdb.begin(), cdb.end()}, direction, length, timeout_ms};
        // Recorded before the answer, so refused commands count as sent too. The answer function
        // gets the local copy, which stays valid if the list grows meanwhile.
        m_state->sent.push_back(s);
        if (m_state->respond) return m_state->respond(s, static_cast<std::uint8_t*>(buffer));
        // With no answer function the default result stands for success, and the buffer is left
        // untouched.
        return {};
    }
    std::size_t max_transfer() const override { return m_state->max_transfer; }
    std::vector<platform::ScsiUnit> units() const override { return m_state->units; }

private:
    std::shared_ptr<FakeState> m_state;
};

// A manager over fake drives, one state per letter.
struct FakeDrives {
    std::vector<std::shared_ptr<FakeState>> states;
    std::unique_ptr<spindle::DiscManager> manager;

    explicit FakeDrives(const std::vector<char>& letters, bool openable = true) {
        for (std::size_t i = 0; i < letters.size(); ++i) states.push_back(std::make_shared<FakeState>());
        // The opening function captures this and looks up states when called, so the object must
        // not move while the manager may still open a drive.
        manager = std::make_unique<spindle::DiscManager>(
            letters, [this, letters, openable](char letter) -> std::unique_ptr<platform::ScsiDevice> {
                // A null device makes a drive that is listed but cannot be opened.
                if (!openable) return nullptr;
                for (std::size_t i = 0; i < letters.size(); ++i)
                    if (std::toupper(letters[i]) == letter) return std::make_unique<FakeDevice>(states[i]);
                return nullptr;
            });
    }
};

// Builds a refusal with sense data in the fixed format, which is 18 bytes long here. Keys 0 and 1
// still count as success to the manager.
inline platform::ScsiResult check_condition(std::uint8_t key, std::uint8_t asc = 0, std::uint8_t ascq = 0) {
    platform::ScsiResult r;
    r.status = platform::scsi_status::CheckCondition;
    platform::make_fixed_sense(r.sense, key, asc, ascq);
    r.sense_length = 18;
    return r;
}

}  // namespace spindle_test
