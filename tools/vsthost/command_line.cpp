/*
 * Turns the argument list into a CommandLine, or throws a usage error at the first argument that
 * does not fit. The first word picks the command; each later one is either positional or an option
 * looked up in a table, whose entry says which commands accept it and stores its checked value.
 * Positional arguments are only collected on the way and are counted and assigned at the end, so
 * options may stand before, between or after them. Program and parameter names are stored as text
 * and not looked up here.
 */
#include "tools/vsthost/command_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "tools/vsthost/errors.h"

namespace vsthost {

namespace {

// Being noreturn, it lets callers carry on below a failed check without an else or a dummy return.
[[noreturn]] void bad(const std::string& message) {
    throw HostError(ExitStatus::usage, message + " (see 'vsthost --help')");
}

// %g drops trailing zeros, so a limit reads as 999 and not 999.000000; a very large one turns to
// exponent form, 1e9 becoming 1e+09.
std::string shortNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

double number(const std::string& option, const std::string& text, double lo, double hi) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be used up: "12x" leaves `end` at the x and is refused. The finite test
    // also has to come before the range test, because NaN compares false with both limits and
    // would pass it.
    if (text.empty() || end == text.c_str() || *end != '\0' || !std::isfinite(value))
        bad("option " + option + " takes a number, not '" + text + "'");
    if (value < lo || value > hi)
        bad("option " + option + " must be from " + shortNumber(lo) + " to " + shortNumber(hi) + ", not " + text);
    return value;
}

int32_t integer(const std::string& option, const std::string& text, int32_t lo, int32_t hi) {
    char* end = nullptr;
    // Base 10 stops at the first character that is no digit, so "1.5" and "0x10" fail the test for
    // leftover text. A number too big for long comes back as the largest long, which the range
    // test then refuses. Both limits are themselves allowed.
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || end == text.c_str() || *end != '\0')
        bad("option " + option + " takes a whole number, not '" + text + "'");
    if (value < lo || value > hi)
        bad("option " + option + " must be from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not " + text);
    // The range test has already held the value between two int32_t limits, so the cast loses
    // nothing.
    return static_cast<int32_t>(value);
}

ParameterSetting assignment(const std::string& option, const std::string& text, bool normalized) {
    // Only the first equals sign splits, so the value may hold more of them: "Name=a=b" gives
    // "Name" and "a=b". A sign at position 0 means an empty name and is refused, while an empty
    // value gets through for plain text settings.
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        bad("option " + option + " takes NAME=VALUE (for example Feedback=75), not '" + text + "'");
    ParameterSetting setting{text.substr(0, equals), text.substr(equals + 1), normalized};
    // Run only for its error: the number is thrown away and the setting keeps the text. The
    // parameter is added to the option's name so that the message shows which of several settings
    // is wrong.
    if (normalized) number(option + " " + setting.parameter, setting.value, 0.0, 1.0);
    return setting;
}

// Which commands take an option, and what it does to the command line.
struct Option {
    // False marks a plain switch, for which "--name=value" is an error.
    bool takesValue;
    std::vector<Command> commands;
    // Gets the option's name so that error messages can quote it. For a switch `value` is empty.
    std::function<void(CommandLine&, const std::string& name, const std::string& value)> apply;
};

// The table is built on the first call and returned by reference. The parser compares a find()
// from one call with an end() from another, which works only because both come from the same map.
const std::map<std::string, Option>& options() {
    using C = Command;
    // Keys include the leading dashes. The two parameter options append to one list, so repeats
    // add up and keep their order; the others overwrite, so the last one wins. That also holds
    // between --no-tail and --max-tail, which set the same field. A new option needs an entry here
    // and a line in the usage text.
    static const std::map<std::string, Option> table{
        {"--program", {true, {C::info, C::render}, [](CommandLine& c, auto&, auto& v) { c.settings.program = v; }}},
        {"--set",
         {true,
          {C::info, C::render},
          [](CommandLine& c, auto& n, auto& v) { c.settings.parameters.push_back(assignment(n, v, false)); }}},
        {"--set-normalized",
         {true,
          {C::info, C::render},
          [](CommandLine& c, auto& n, auto& v) { c.settings.parameters.push_back(assignment(n, v, true)); }}},
        {"--sample-rate",
         {true,
          {C::info, C::render, C::generate},
          [](CommandLine& c, auto& n, auto& v) { c.sampleRate = integer(n, v, 1000, 768000); }}},
        {"--reinterpret-rate", {false, {C::render}, [](CommandLine& c, auto&, auto&) { c.reinterpretRate = true; }}},
        {"--block-size",
         {true, {C::info, C::render}, [](CommandLine& c, auto& n, auto& v) { c.blockSize = integer(n, v, 1, 65536); }}},
        {"--tempo",
         {true, {C::render}, [](CommandLine& c, auto& n, auto& v) { c.transport.tempo = number(n, v, 1.0, 999.0); }}},
        {"--time-signature",
         {true,
          {C::render},
          [](CommandLine& c, auto& n, auto& v) {
              // "3/4" has its slash at 1 and splits into "3" and "4". A second slash ends up in
              // the denominator's text, where integer() refuses it.
              const size_t slash = v.find('/');
              if (slash == std::string::npos) bad("option " + n + " takes N/D (for example 3/4), not '" + v + "'");
              c.transport.timeSigNumerator = integer(n, v.substr(0, slash), 1, 64);
              c.transport.timeSigDenominator = integer(n, v.substr(slash + 1), 1, 64);
          }}},
        {"--position",
         {true, {C::render}, [](CommandLine& c, auto& n, auto& v) { c.transport.startPpq = number(n, v, 0.0, 1e9); }}},
        {"--stopped", {false, {C::render}, [](CommandLine& c, auto&, auto&) { c.transport.playing = false; }}},
        {"--tail-threshold",
         {true,
          {C::render},
          [](CommandLine& c, auto& n, auto& v) { c.render.tail.thresholdDb = number(n, v, -200.0, -1.0); }}},
        {"--tail-window",
         {true,
          {C::render},
          [](CommandLine& c, auto& n, auto& v) { c.render.tail.windowSeconds = number(n, v, 0.001, 60.0); }}},
        {"--max-tail",
         {true,
          {C::render},
          [](CommandLine& c, auto& n, auto& v) { c.render.tail.maxSeconds = number(n, v, 0.0, 3600.0); }}},
        {"--no-tail", {false, {C::render}, [](CommandLine& c, auto&, auto&) { c.render.tail.maxSeconds = 0.0; }}},
        {"--no-latency-compensation",
         {false, {C::render}, [](CommandLine& c, auto&, auto&) { c.render.compensateLatency = false; }}},
        {"--format",
         {true,
          {C::render, C::generate},
          [](CommandLine& c, auto& n, auto& v) {
              if (!parseSampleFormat(v, c.format))
                  bad("option " + n + " takes float, pcm16, pcm24 or pcm32, not '" + v + "'");
          }}},
        {"--channels",
         {true, {C::generate}, [](CommandLine& c, auto& n, auto& v) { c.channels = integer(n, v, 1, 64); }}},
        {"--seconds",
         {true, {C::generate}, [](CommandLine& c, auto& n, auto& v) { c.seconds = number(n, v, 0.0, 3600.0); }}},
        {"--quiet", {false, {C::render, C::generate}, [](CommandLine& c, auto&, auto&) { c.quiet = true; }}},
    };
    return table;
}

const char* commandName(Command command) {
    switch (command) {
        case Command::info: return "info";
        case Command::render: return "render";
        case Command::generate: return "generate";
        case Command::help: return "help";
        case Command::version: return "version";
    }
    // Reached only by a value outside the enum, as each named command returns above.
    return "?";
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    // Must come first, because front() on an empty vector is undefined.
    if (arguments.empty()) bad("no command given");
    const std::string& word = arguments.front();
    if (word == "help" || word == "--help" || word == "-h") {
        line.command = Command::help;
        return line;
    }
    if (word == "--version") {
        line.command = Command::version;
        return line;
    }
    if (word == "info")
        line.command = Command::info;
    else if (word == "render")
        line.command = Command::render;
    else if (word == "generate")
        line.command = Command::generate;
    else
        bad("unknown command '" + word + "'");

    std::vector<std::string> positional;
    // Starts at 1, since argument 0 is the command word.
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Help wins over whatever follows, even bad arguments, because parsing ends here; a bad
        // option before it has already thrown. An -h that serves as an option's value does not
        // reach this test, as the value is consumed further down.
        if (argument == "--help" || argument == "-h") {
            line.command = Command::help;
            return line;
        }
        // Only a leading double dash makes an option. "-" and "-x" count as positional, so a file
        // name may start with one dash, while "--" alone goes on to the lookup and fails as
        // unknown.
        if (argument.size() < 2 || argument.compare(0, 2, "--") != 0) {
            positional.push_back(argument);
            continue;
        }
        // Without an equals sign this is npos, and substr then takes the whole argument as the
        // name. "--set=Time=1/8D" splits at the first sign into "--set" and "Time=1/8D".
        const size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const auto found = options().find(name);
        if (found == options().end()) bad("unknown option '" + name + "'");
        const Option& option = found->second;
        bool applies = false;
        for (Command c : option.commands) applies = applies || c == line.command;
        if (!applies) bad("option " + name + " does not apply to the " + commandName(line.command) + " command");
        std::string value;
        if (option.takesValue) {
            // An attached value may be empty, as in "--program=". Otherwise the next argument is
            // taken whatever it looks like, which lets "--tail-threshold -80" work; the increment
            // keeps the loop from reading it again.
            if (equals != std::string::npos)
                value = argument.substr(equals + 1);
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            else
                bad("option " + name + " needs a value");
        } else if (equals != std::string::npos) {
            bad("option " + name + " takes no value");
        }
        option.apply(line, name, value);
    }

    // Has to run before the positional arguments are indexed below, as it is what guarantees that
    // they exist.
    const auto expect = [&](size_t count, const char* names) {
        if (positional.size() != count)
            bad(std::string(commandName(line.command)) + " takes " + names + " (" + std::to_string(positional.size()) +
                " given)");
    };
    switch (line.command) {
        case Command::info:
            expect(1, "PLUGIN");
            line.plugin = positional[0];
            break;
        case Command::render:
            expect(3, "PLUGIN INPUT OUTPUT");
            line.plugin = positional[0];
            line.input = positional[1];
            line.output = positional[2];
            break;
        case Command::generate:
            expect(2, "KIND OUTPUT");
            // Fills line.signal itself when the word is known.
            if (!parseSignalKind(positional[0], line.signal))
                bad("unknown signal '" + positional[0] + "': choose phrase, impulse, sine or silence");
            line.output = positional[1];
            break;
        case Command::help:
        case Command::version: break;
    }
    // Tested after the loop because the two options may come in either order. The rate is
    // optional, so "not given" differs from any number.
    if (line.reinterpretRate && !line.sampleRate) bad("option --reinterpret-rate needs --sample-rate");
    return line;
}

// The raw string is printed as it stands, line breaks included. Defaults and option names are
// written out by hand, so a change to the table or to a default such as the block size of 512 must
// be repeated here.
std::string usageText() {
    return R"(vsthost - a command-line host for Linux VST 2.4 plug-ins

usage:
  vsthost info PLUGIN [--program P] [--set NAME=TEXT]... [--set-normalized NAME=VALUE]...
                      [--sample-rate HZ] [--block-size N]
  vsthost render PLUGIN INPUT OUTPUT [options]
  vsthost generate KIND OUTPUT [--seconds S] [--sample-rate HZ] [--channels N] [--format F]
  vsthost --help | --version

info     prints what a host sees: name, vendor, product, versions, unique id,
         category, channels, flags, latency, tail, every parameter (index,
         name, display text, unit, normalised value, properties) and every
         program. With --program/--set it shows the parameters after them.
render   reads INPUT (any file libsndfile reads), processes it and writes
         OUTPUT (.wav, .aiff, .flac, .w64 or .caf) with the plug-in's output
         channels, then renders the echo tail: silence goes in until the
         output stays below the tail threshold for the tail window, or the
         tail reaches its maximum. The quiet end is not written.
generate writes a test signal: phrase (2 bars of plucked notes at 120 BPM),
         impulse (one full-scale sample at frame 0), sine (440 Hz, -12 dBFS)
         or silence. Defaults: 44100 Hz, 2 channels, 32-bit float.

plug-in settings (info, render), applied in this order:
  --program P               a program by name (exact, then any case) or index
  --set NAME=TEXT           a parameter through the plug-in's own text entry,
                            e.g. --set Time=1/8D --set Feedback=75
  --set-normalized NAME=V   a parameter by its normalised value, 0 to 1
                            (NAME may also be the parameter's index)
render options:
  --sample-rate HZ          the rate the plug-in runs at; the input must have
                            it (vsthost does not resample), unless
  --reinterpret-rate        takes the input's samples as if at HZ, changing
                            speed and pitch; the output is written at HZ
  --block-size N            frames per process call (default 512)
  --tempo BPM               the tempo the plug-in is told (default 120)
  --time-signature N/D      (default 4/4)
  --position BEATS          song position of the first frame in quarter notes
  --stopped                 tell the plug-in the transport is stopped
  --tail-threshold DB       the tail has ended below this level (default -90)
  --tail-window SECONDS     ... held for this long (default 4)
  --max-tail SECONDS        the longest tail (default 30)
  --no-tail                 stop at the end of the input
  --no-latency-compensation keep the plug-in's reported latency in the output
  --format F                float (default; pcm24 for FLAC), pcm16, pcm24, pcm32
  --quiet                   print nothing but errors

exit status: 0 done, 2 bad command line, 3 an audio file that cannot be read
or written, 4 a plug-in that cannot be loaded (missing, not a VST 2.4
plug-in, wrong architecture), 5 an unknown program or parameter or a value the
plug-in refuses, 1 anything else.
)";
}

}  // namespace vsthost
