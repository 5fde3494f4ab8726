#pragma once
#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <vector>

#include "MixerDevice.h"

// Destination lines of the mixer.
enum class TDestLine { _DestInvalid, _DestSpeakers, _DestLine, _DestHeadphones, _DestWaveIn, _DestDigital,
                       _DestMonitor, _DestTelephone, _DestVoiceIn };
// Source lines on a destination; _SrcUnselected is the destination itself.
enum class TSrcLine { _SrcInvalid, _SrcUnselected, _SrcLine, _SrcCompactDisc, _SrcWaveOut, _SrcAuxiliary, _SrcAnalog,
                      _SrcDigital, _SrcMicrophone, _SrcPcSpeaker, _SrcFmSynthesizer, _SrcMidi, _SrcTelephone };

// Volume (in TotalLevels steps), balance and mute of one line of the sound
// card's mixer. OnChanged reports changes that others (other programs) made.
// GUI thread only.
class TMixer : public QObject {
    Q_OBJECT
public:
    // Opens a mixer device by number (platform::open_mixer by default).
    using DeviceOpener = std::function<platform::MixerOpen(int device)>;

    explicit TMixer(QObject* owner = nullptr);
    ~TMixer() override;

    // The mixer devices come from here from the next Open on.
    void SetDeviceOpener(DeviceOpener opener) { m_opener = std::move(opener); }

    bool Open(int device_id);  // false when the device is not there
    void Close();
    bool IsOpen() const { return m_device != nullptr; }

    TDestLine DestLine() const { return m_dest_line; }
    void SetDestLine(TDestLine line);
    TSrcLine SrcLine() const { return m_src_line; }
    void SetSrcLine(TSrcLine line);
    int TotalLevels() const { return m_total_levels; }
    void SetTotalLevels(int levels);  // 2, 4, 8, ..., 32768
    int Volume() const { return m_volume; }
    void SetVolume(int volume);  // 0..TotalLevels - 1
    int Balance() const { return m_balance; }
    void SetBalance(int balance);  // -TotalLevels < balance < TotalLevels; positive lowers the left
    bool Mute() const { return m_mute; }
    void SetMute(bool mute);

    // Read the line's volume and balance, or its mute, back from the mixer.
    void UpdateVolume();
    void UpdateMute();

    // What a volume control takes: 0..65535 per channel.
    static constexpr std::uint32_t kVolumeScale = 65536;

signals:
    void OnChanged();

private:
    enum class ControlType { None, Volume, Mute };
    bool UpdateControlInfo(ControlType type);
    bool ResolveLine();
    void MixerProc();

    DeviceOpener m_opener;
    std::unique_ptr<platform::MixerDevice> m_device;
    std::vector<std::unique_ptr<QSocketNotifier>> m_notifiers;

    TDestLine m_dest_line = TDestLine::_DestSpeakers;
    TSrcLine m_src_line = TSrcLine::_SrcUnselected;
    int m_total_levels = 32;
    int m_volume = 0;
    int m_balance = 0;
    bool m_mute = false;
};
