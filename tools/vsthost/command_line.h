// The command line: commands, their options, and the usage text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/vsthost/audio_file.h"
#include "tools/vsthost/host_context.h"
#include "tools/vsthost/plugin_settings.h"
#include "tools/vsthost/render.h"
#include "tools/vsthost/test_signal.h"

namespace vsthost {

enum class Command { help, version, info, render, generate };

struct CommandLine {
    Command command = Command::help;
    std::string plugin;  // info, render
    std::string input;   // render
    std::string output;  // render, generate

    PluginSettings settings;                        // info, render
    std::optional<int32_t> sampleRate;              // info, render, generate
    bool reinterpretRate = false;                   // render
    int32_t blockSize = 512;                        // info, render
    Transport transport;                            // render
    RenderOptions render;                           // render
    SampleFormat format = SampleFormat::automatic;  // render, generate
    bool quiet = false;                             // render, generate

    SignalKind signal = SignalKind::phrase;  // generate
    int32_t channels = 2;                    // generate
    std::optional<double> seconds;           // generate
};

// Parses the arguments after the program name. Throws HostError(usage) with
// a message naming the bad argument.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

std::string usageText();

}  // namespace vsthost
