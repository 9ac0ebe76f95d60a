/*
 * Carries out one vsthost command, from its arguments to an exit status. The arguments are parsed
 * into a CommandLine, which goes to the function for the chosen command: printing a plug-in's
 * details, rendering an audio file through a plug-in into another file, or writing a test signal.
 * Those functions signal failure by throwing, and run turns the exceptions into a message on err
 * and a status. Where a plug-in is used, the HostContext is built first, because loading needs its
 * sample rate and block size, and the settings are applied before anything else is done with the
 * plug-in.
 */
#include "tools/vsthost/app.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include "tools/vsthost/audio_file.h"
#include "tools/vsthost/command_line.h"
#include "tools/vsthost/errors.h"
#include "tools/vsthost/host_context.h"
#include "tools/vsthost/plugin_info.h"
#include "tools/vsthost/plugin_instance.h"
#include "tools/vsthost/plugin_settings.h"
#include "tools/vsthost/render.h"
#include "tools/vsthost/test_signal.h"

namespace vsthost {

namespace {

constexpr int32_t kDefaultSampleRate = 44100;

// The pattern must take exactly one double. Text longer than 63 characters is cut off.
std::string format(const char* pattern, double a) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a);
    return text;
}

// A level of zero is minus infinity in decibels, so values that are not finite get a fixed text
// instead of the number pattern.
std::string decibels(double db) { return std::isfinite(db) ? format("%.2f dBFS", db) : "-inf dBFS"; }

// For example, 66150 frames at 44100 Hz read "1.500 s (66150 frames)".
std::string duration(int64_t frames, double rate) {
    return format("%.3f s", static_cast<double>(frames) / rate) + " (" + std::to_string(frames) + " frames)";
}

// Compares device and inode, so another spelling of the path, a hard link or a symbolic link to
// the same file is recognised. If either file does not exist the answer is false, which is the
// usual case for a new output.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Callers declare the host before the plug-in, so it is destroyed after it and outlasts the
// plug-in that was given its callback.
std::unique_ptr<PluginInstance> loadPlugin(const CommandLine& line, const HostContext& host) {
    return PluginInstance::load(line.plugin, HostContext::callback, host.sampleRate(), host.blockSize());
}

int runInfo(const CommandLine& line, std::ostream& out) {
    HostContext host(line.sampleRate.value_or(kDefaultSampleRate), line.blockSize, line.transport);
    const auto plugin = loadPlugin(line, host);
    applySettings(*plugin, line.settings);
    printPluginInfo(*plugin, out);
    return 0;
}

int runRender(const CommandLine& line, std::ostream& out, std::ostream& err, const Console& console) {
    AudioReader reader(line.input);
    // Has to come before the AudioWriter is made, or the input would be written over while it is
    // still being read.
    if (sameFile(line.input, line.output))
        throw HostError(ExitStatus::usage, "the output '" + line.output + "' is the input file; name another output");
    int32_t rate = reader.sampleRate();
    // Asking for the rate the file already has is accepted without --reinterpret-rate; only a
    // different rate needs it.
    if (line.sampleRate && *line.sampleRate != rate) {
        if (!line.reinterpretRate)
            throw HostError(ExitStatus::usage,
                            "the input '" + line.input + "' is at " + std::to_string(rate) + " Hz, not " +
                                std::to_string(*line.sampleRate) +
                                " Hz: vsthost does not resample. Resample the file first (for example with sox), "
                                "or add --reinterpret-rate to play its samples at " +
                                std::to_string(*line.sampleRate) + " Hz, which changes speed and pitch");
        // From here on rate drives the host, the plug-in and the output, while the reader keeps
        // the file's own rate. A 48000 Hz file played at 44100 Hz runs slower: 48000 frames last
        // about 1.088 s instead of 1 s.
        rate = *line.sampleRate;
    }

    HostContext host(rate, line.blockSize, line.transport);
    const auto plugin = loadPlugin(line, host);
    const std::vector<std::string> applied = applySettings(*plugin, line.settings);
    if (plugin->numOutputs() < 1)
        throw HostError(ExitStatus::pluginLoad, "the plug-in '" + line.plugin + "' has no outputs: nothing to render");

    AudioWriter writer(line.output, plugin->numOutputs(), rate, line.format);
    // Stays empty when err is not a terminal or quiet is set, and render then receives a null
    // pointer in its place.
    std::optional<ProgressLine> progress;
    if (console.errIsTerminal && !line.quiet) progress.emplace(err, console.progressAfterSeconds);
    const RenderResult result = render(*plugin, host, reader, writer, line.render, progress ? &*progress : nullptr);
    // Closed before anything is reported, so the summary describes a finished file.
    writer.close();

    // This warning appears even with quiet set, and the exit status stays 0.
    if (result.levels.nonFinite > 0)
        err << "vsthost: warning: the plug-in produced " << result.levels.nonFinite
            << " samples that are not finite numbers (NaN or infinity)\n";
    if (line.quiet) return 0;

    const double r = rate;
    const Transport& t = host.transport();
    out << "plug-in:  " << plugin->text(vorn::vst::effGetEffectName) << " (" << line.plugin << ")\n";
    for (const std::string& setting : applied) out << "setting:  " << setting << '\n';
    // The input's duration uses the file's own rate and the output's uses the render rate, so the
    // two differ for the same number of frames when the input is reinterpreted.
    out << "input:    " << line.input << ": " << reader.description() << ", " << reader.channels() << " ch, "
        << reader.sampleRate() << " Hz, " << duration(result.inputFrames, reader.sampleRate()) << '\n';
    out << "channels: " << result.inputMapping << "; " << plugin->numOutputs() << " output"
        << (plugin->numOutputs() == 1 ? "" : "s") << " written\n";
    out << "render:   " << rate << " Hz" << (line.reinterpretRate ? " (input reinterpreted)" : "") << ", block "
        << line.blockSize << ", " << format("%g", t.tempo) << " BPM " << t.timeSigNumerator << '/'
        << t.timeSigDenominator << ", transport " << (t.playing ? "playing" : "stopped") << ", latency "
        << result.latencyFrames << " frames compensated\n";
    out << "output:   " << line.output << ": " << writer.description() << ", " << plugin->numOutputs() << " ch, "
        << rate << " Hz, " << duration(result.outputFrames, r) << '\n';
    std::string ending;
    // The maximum is tested first: with no tail requested, the way the tail ended says nothing
    // useful.
    if (line.render.tail.maxSeconds <= 0.0)
        ending = "no tail asked for";
    else if (result.tailEnd == TailEnd::decayed)
        ending = "decayed below " + format("%g", line.render.tail.thresholdDb) + " dBFS";
    else
        ending = "cut at the maximum of " + format("%g", line.render.tail.maxSeconds) + " s";
    out << "tail:     " << duration(result.tailFrames, r) << " after the input, " << ending << '\n';
    out << "levels:   peak " << decibels(result.levels.peakDb()) << ", RMS " << decibels(result.levels.rmsDb()) << '\n';
    return 0;
}

int runGenerate(const CommandLine& line, std::ostream& out) {
    const int32_t rate = line.sampleRate.value_or(kDefaultSampleRate);
    const double seconds = line.seconds.value_or(defaultSignalSeconds(line.signal));
    const std::vector<float> frames = generateSignal(line.signal, rate, line.channels, seconds);
    AudioWriter writer(line.output, line.channels, rate, line.format);
    // The vector holds the samples of all channels together, so 88200 values on 2 channels are
    // 44100 frames.
    const auto count = static_cast<int64_t>(frames.size() / static_cast<size_t>(line.channels));
    writer.write(frames.data(), count);
    writer.close();
    if (!line.quiet)
        out << "wrote " << line.output << ": " << writer.description() << ", " << line.channels << " ch, " << rate
            << " Hz, " << duration(count, rate) << '\n';
    return 0;
}

}  // namespace

int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, const Console& console) {
    try {
        // Parsing happens inside the try block, so a faulty command line is reported the same way
        // as a failure in a command.
        const CommandLine line = parseCommandLine(arguments);
        switch (line.command) {
            case Command::help: out << usageText(); return 0;
            case Command::version: out << "vsthost " << kToolVersion << " (VST 2.4 host)\n"; return 0;
            case Command::info: return runInfo(line, out);
            case Command::render: return runRender(line, out, err, console);
            case Command::generate: return runGenerate(line, out);
        }
        return 0;
    } catch (const HostError& error) {
        // A HostError carries its own exit status. This handler stands before the general one so
        // that the status is not replaced by the internal one.
        err << "vsthost: " << error.what() << '\n';
        return static_cast<int>(error.status());
    } catch (const std::exception& error) {
        err << "vsthost: internal error: " << error.what() << '\n';
        return static_cast<int>(ExitStatus::internal);
    }
}

}  // namespace vsthost
