#pragma once
// Discs arriving in and leaving the drives, as the panel's device messages:
// the disc manager's media events of the selected drive, polled, each turned
// into an arrival or a removal with the unit mask of the drive's letter.
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>

namespace app {

inline constexpr std::uint32_t kDeviceArrival = 0x8000;
inline constexpr std::uint32_t kDeviceRemovePending = 0x8003;
inline constexpr std::uint32_t kDeviceRemoveComplete = 0x8004;

// Bit 0 = "A" ... bit 25 = "Z"; 0 for anything but a letter.
std::uint32_t UnitMaskOf(char letter);
// Whether the mask holds the letter.
bool MaskHoldsLetter(std::uint32_t mask, char letter);

// Media event codes as the disc manager reports them.
enum class MediaEvent { None = 0, EjectRequest = 1, NewMedia = 2, MediaRemoval = 3 };

class DeviceEvents : public QObject {
    Q_OBJECT
public:
    struct Poll {
        MediaEvent event = MediaEvent::None;
        char letter = 0;  // the drive the event is about
    };
    using Source = std::function<Poll()>;

    static constexpr int kPollMs = 1000;

    explicit DeviceEvents(QObject* parent = nullptr);
    // Starts polling `source` (a null source stops).
    void SetSource(Source source);
    // One poll now (the timer's work).
    void PollOnce();

signals:
    void DeviceChange(std::uint32_t kind, std::uint32_t unit_mask);

private:
    Source m_source;
    QTimer m_timer;
};

}  // namespace app
