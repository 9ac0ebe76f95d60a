// Audio files through libsndfile: reading any file it knows as float frames,
// and writing WAV, AIFF, FLAC, W64 or CAF chosen by the file name.
#pragma once

#include <cstdint>
#include <string>

namespace vsthost {

// The sample encoding of a written file.
enum class SampleFormat { automatic, float32, pcm16, pcm24, pcm32 };

// "float", "pcm16", "pcm24", "pcm32"; false for anything else.
bool parseSampleFormat(const std::string& text, SampleFormat& format);

class AudioReader {
public:
    // Opens `path`; throws HostError(audioFile) saying why it cannot.
    explicit AudioReader(const std::string& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    const std::string& path() const { return path_; }
    int32_t channels() const { return channels_; }
    int32_t sampleRate() const { return sampleRate_; }
    int64_t frames() const { return frames_; }
    std::string description() const;  // "WAV, 16-bit PCM"

    // Reads up to `frames` interleaved frames; returns how many, 0 at the end.
    int64_t read(float* interleaved, int64_t frames);

private:
    std::string path_;
    void* file_ = nullptr;  // libsndfile's SNDFILE*
    int32_t channels_ = 0;
    int32_t sampleRate_ = 0;
    int64_t frames_ = 0;
    int format_ = 0;
};

class AudioWriter {
public:
    // Creates `path` (replacing a file there) in the container its extension
    // names. Throws HostError(usage) for an unknown extension or an encoding
    // the container cannot hold, HostError(audioFile) when it cannot write.
    AudioWriter(const std::string& path, int32_t channels, int32_t sampleRate, SampleFormat format);
    ~AudioWriter();  // closes; a writer not closed by close() removes its file
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    const std::string& path() const { return path_; }
    std::string description() const;

    void write(const float* interleaved, int64_t frames);
    void close();  // finishes the file; throws HostError(audioFile) on failure

private:
    std::string path_;
    void* file_ = nullptr;  // libsndfile's SNDFILE*
    int format_ = 0;
};

}  // namespace vsthost
