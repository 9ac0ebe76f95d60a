/*
 * Wraps libsndfile handles so that failures surface as HostError with the cause in the message. A
 * reader checks the path with the system, opens it, copies the figures from its header and then
 * hands out float frames until none are left. A writer settles container and encoding first and
 * opens the output only once libsndfile accepts the pair, so a refused combination leaves an
 * existing file untouched. Written output stays on disk only if close() runs: the destructor
 * deletes a file that is still open.
 */
#include "tools/vsthost/audio_file.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/vsthost/errors.h"

namespace vsthost {

namespace {

// The header keeps libsndfile's handle opaque: its struct's tag has changed
// between releases, and the host is built against the oldest it supports.
SNDFILE* handle(void* file) { return static_cast<SNDFILE*>(file); }

[[noreturn]] void fail(ExitStatus status, const std::string& message) { throw HostError(status, message); }

// The last dot counts only when it lies in the file name itself: "v1.2/mix" has its last dot
// before the last slash and gives an empty text, while "Mix.WAV" gives "wav".
std::string extensionOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot + 1);
    // tolower() is undefined for most negative values, which a plain char can hold for bytes above
    // 127, hence the cast to unsigned char first.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

int containerFor(const std::string& path) {
    const std::string extension = extensionOf(path);
    if (extension == "wav") return SF_FORMAT_WAV;
    if (extension == "aif" || extension == "aiff") return SF_FORMAT_AIFF;
    if (extension == "flac") return SF_FORMAT_FLAC;
    if (extension == "w64") return SF_FORMAT_W64;
    if (extension == "caf") return SF_FORMAT_CAF;
    fail(ExitStatus::usage, "cannot tell the file type of output '" + path +
                                "' from its name: end it in .wav, .aiff, .flac, .w64 or .caf");
}

int encodingFor(SampleFormat format, int container) {
    switch (format) {
        case SampleFormat::float32: return SF_FORMAT_FLOAT;
        case SampleFormat::pcm16: return SF_FORMAT_PCM_16;
        case SampleFormat::pcm24: return SF_FORMAT_PCM_24;
        case SampleFormat::pcm32: return SF_FORMAT_PCM_32;
        case SampleFormat::automatic: break;
    }
    // Float keeps every sample the plug-in made; FLAC holds integers only.
    return container == SF_FORMAT_FLAC ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
}

std::string describe(int format) {
    SF_FORMAT_INFO major{};
    major.format = format & SF_FORMAT_TYPEMASK;
    SF_FORMAT_INFO minor{};
    minor.format = format & SF_FORMAT_SUBMASK;
    const bool knowsMajor = sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0;
    const bool knowsMinor = sf_command(nullptr, SFC_GET_FORMAT_INFO, &minor, sizeof minor) == 0;
    std::string text = knowsMajor && major.name ? major.name : "unknown type";
    if (knowsMinor && minor.name) text += std::string(", ") + minor.name;
    return text;
}

// Why a file cannot be read, in plain words, before libsndfile is asked.
void checkReadable(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        fail(ExitStatus::audioFile, "cannot read input '" + path + "': " + std::strerror(errno));
    // A directory passes stat() and can pass access() too, so it needs a test of its own.
    if (S_ISDIR(info.st_mode)) fail(ExitStatus::audioFile, "cannot read input '" + path + "': it is a directory");
    if (access(path.c_str(), R_OK) != 0)
        fail(ExitStatus::audioFile, "cannot read input '" + path + "': " + std::strerror(errno));
}

}  // namespace

// On false `format` keeps its old value, so the caller's default stands.
bool parseSampleFormat(const std::string& text, SampleFormat& format) {
    if (text == "float")
        format = SampleFormat::float32;
    else if (text == "pcm16")
        format = SampleFormat::pcm16;
    else if (text == "pcm24")
        format = SampleFormat::pcm24;
    else if (text == "pcm32")
        format = SampleFormat::pcm32;
    else
        return false;
    return true;
}

AudioReader::AudioReader(const std::string& path) : path_(path) {
    checkReadable(path);
    // libsndfile wants the format field to be zero when a file is opened for reading, so the
    // struct is cleared first.
    SF_INFO info{};
    file_ = sf_open(path.c_str(), SFM_READ, &info);
    if (file_ == nullptr)
        fail(ExitStatus::audioFile,
             "cannot read input '" + path + "': not an audio file libsndfile can read (" + sf_strerror(nullptr) + ")");
    if (info.channels < 1 || info.samplerate < 1) {
        // A constructor that throws gets no destructor call, so the handle has to be closed here.
        sf_close(handle(file_));
        fail(ExitStatus::audioFile, "cannot read input '" + path + "': it reports no channels or no sample rate");
    }
    channels_ = info.channels;
    sampleRate_ = info.samplerate;
    frames_ = info.frames;
    format_ = info.format;
}

AudioReader::~AudioReader() { sf_close(handle(file_)); }

std::string AudioReader::description() const { return describe(format_); }

int64_t AudioReader::read(float* interleaved, int64_t frames) {
    // The count is in frames, not samples: `interleaved` needs room for frames times channels
    // floats. A short count is passed on as it is, and zero is an error only if the handle reports
    // one.
    const sf_count_t got = sf_readf_float(handle(file_), interleaved, frames);
    if (got < 0 || (got == 0 && sf_error(handle(file_)) != SF_ERR_NO_ERROR))
        fail(ExitStatus::audioFile, "cannot read input '" + path_ + "': " + sf_strerror(handle(file_)));
    return got;
}

AudioWriter::AudioWriter(const std::string& path, int32_t channels, int32_t sampleRate, SampleFormat format)
    : path_(path) {
    const int container = containerFor(path);
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sampleRate;
    info.format = container | encodingFor(format, container);
    if (!sf_format_check(&info))
        fail(ExitStatus::usage, "an output of type " + describe(info.format) + " with " + std::to_string(channels) +
                                    " channels at " + std::to_string(sampleRate) +
                                    " Hz is not possible; choose another --format or file type");
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file_ == nullptr) fail(ExitStatus::audioFile, "cannot write output '" + path + "': " + sf_strerror(nullptr));
    format_ = info.format;
    // No PEAK chunk (it carries the time of writing, so equal renders would
    // differ); samples beyond full scale clip in integer files rather than wrap.
    sf_command(handle(file_), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    sf_command(handle(file_), SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() {
    if (file_ == nullptr) return;
    sf_close(handle(file_));
    std::remove(path_.c_str());
}

std::string AudioWriter::description() const { return describe(format_); }

void AudioWriter::write(const float* interleaved, int64_t frames) {
    if (frames <= 0) return;
    // Any count short of the request is a failure, for example when the disk is full.
    if (sf_writef_float(handle(file_), interleaved, frames) != frames)
        fail(ExitStatus::audioFile, "cannot write output '" + path_ + "': " + sf_strerror(handle(file_)));
}

void AudioWriter::close() {
    if (file_ == nullptr) return;
    sf_write_sync(handle(file_));
    const int status = sf_close(handle(file_));
    // Cleared before the status is looked at, since the handle must not be used again even when
    // closing failed. The destructor and a second close() then do nothing.
    file_ = nullptr;
    // The handle is gone by now, so the text comes from the status number alone.
    if (status != 0) fail(ExitStatus::audioFile, "cannot finish output '" + path_ + "': " + sf_error_number(status));
}

}  // namespace vsthost
