#include <atomic>
#include <cstdio>
#include <memory>

#include "WaveOutQueue.h"

// The recording device of whole-program tests ("record:PATH"): it plays in
// real time as the null device does, and keeps every buffer it has played to
// the end in a WAVE file, so a test outside the process hears what the
// program played. Each device opened gets a file of its own, numbered in
// opening order: PATH-1.wav, PATH-2.wav, ... Buffers handed back unplayed by
// reset() are not kept. The header's sizes are filled in when the device
// closes; a program killed before that leaves them at their largest, which
// readers take as "to the end of the file".
namespace platform {
namespace {

std::atomic<unsigned> g_recordings{0};

void put_le(std::FILE* file, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((value >> (8 * i)) & 0xFF), file);
}

// The WAVE file of one device. Written only on the device's callback thread
// (one buffer at a time, in play order) and closed after that thread ended.
class Recording {
public:
    static std::unique_ptr<Recording> create(const std::string& path, const WaveFormat& format) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return nullptr;
        auto recording = std::unique_ptr<Recording>(new Recording(file));
        recording->header(format, kUnknownSize);
        return recording;
    }
    ~Recording() {
        // The sizes, now that they are known.
        if (std::fseek(m_file, 0, SEEK_SET) == 0) header(m_format, m_data_bytes);
        std::fclose(m_file);
    }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    void append(const WaveBuffer& buffer) {
        m_data_bytes += static_cast<std::uint32_t>(std::fwrite(buffer.data, 1, buffer.bytes, m_file));
        std::fflush(m_file);
    }

private:
    static constexpr std::uint32_t kUnknownSize = 0xFFFFFFFFu - 36;
    explicit Recording(std::FILE* file) : m_file(file) {}

    void header(const WaveFormat& format, std::uint32_t data_bytes) {
        m_format = format;
        std::fwrite("RIFF", 1, 4, m_file);
        put_le(m_file, data_bytes + 36, 4);
        std::fwrite("WAVEfmt ", 1, 8, m_file);
        put_le(m_file, 16, 4);
        put_le(m_file, 1, 2);  // PCM
        put_le(m_file, format.channels, 2);
        put_le(m_file, format.sample_rate, 4);
        put_le(m_file, format.bytes_per_second(), 4);
        put_le(m_file, format.block_align(), 2);
        put_le(m_file, format.bits_per_sample, 2);
        std::fwrite("data", 1, 4, m_file);
        put_le(m_file, data_bytes, 4);
        std::fflush(m_file);
    }

    std::FILE* m_file;
    WaveFormat m_format;
    std::uint32_t m_data_bytes = 0;
};

class RecordWaveDevice final : public WaveDevice {
public:
    RecordWaveDevice(std::unique_ptr<WaveDevice> player, std::shared_ptr<Recording> recording)
        : m_player(std::move(player)), m_recording(std::move(recording)) {}
    ~RecordWaveDevice() override {
        // Every callback has run once the player is gone; then the file closes.
        m_player.reset();
        m_recording.reset();
    }

    WaveResult write(WaveBuffer& buffer) override { return m_player->write(buffer); }
    WaveResult pause() override { return m_player->pause(); }
    WaveResult restart() override { return m_player->restart(); }
    WaveResult reset() override { return m_player->reset(); }
    std::uint64_t position() override { return m_player->position(); }
    const WaveFormat& format() const override { return m_player->format(); }
    std::string_view backend() const override { return "record"; }

private:
    std::unique_ptr<WaveDevice> m_player;
    std::shared_ptr<Recording> m_recording;
};

}  // namespace

WaveOpen open_record_wave_device(const std::string& path, const WaveFormat& format, WaveDoneCallback on_done) {
    if (path.empty()) return {nullptr, WaveResult::NoDevice, "the record device needs a path (record:PATH)"};
    if (!wave_format_supported(format)) return {nullptr, WaveResult::BadFormat, "format not supported"};
    const std::string file = path + "-" + std::to_string(++g_recordings) + ".wav";
    std::shared_ptr<Recording> recording = Recording::create(file, format);
    if (!recording) return {nullptr, WaveResult::NoDevice, "cannot write " + file};
    // The null device's callback keeps each played buffer before its owner
    // gets it back.
    WaveOpen player = open_null_wave_device(
        format, [recording, on_done = std::move(on_done)](WaveBuffer& buffer, WaveDone how) {
            if (how == WaveDone::Played) recording->append(buffer);
            on_done(buffer, how);
        });
    if (!player.device) return player;
    return {std::make_unique<RecordWaveDevice>(std::move(player.device), std::move(recording)), WaveResult::Ok, {}};
}

}  // namespace platform
