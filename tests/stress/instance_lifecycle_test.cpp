// Many instances of the library at once, opened and closed in varying order
// and processed interleaved, as a host with many tracks (or a validator) does.
// Instances share nothing: each one renders exactly what it renders alone.
// Every shipped library (VST 2.4, LV2, VST3) is loaded and unloaded again and
// again without leaving anything behind.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/stress/stress_support.h"
#include "tests/support/lv2_host.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/vst3_host.h"

using namespace stress;

namespace {

constexpr double kRate = 44100.0;
constexpr int kPrograms = static_cast<int>(brevolt::kFactoryPrograms.size());

struct Track {
    std::unique_ptr<Instance> plugin;
    int32 program = 0;
    size_t position = 0;  // frames rendered so far
    Stereo out;
};

std::unique_ptr<Instance> openWithProgram(int32 program) {
    auto plugin = std::make_unique<Instance>();
    plugin->start(kRate, 512);
    plugin->dispatch(effSetProgram, 0, program);
    return plugin;
}

}  // namespace

TEST(InstanceLifecycle, InterleavedInstancesRenderExactlyAsAlone) {
    const Stereo in = programme(12000, 21);
    std::vector<Stereo> alone;
    for (int32 program = 0; program < kPrograms; ++program) {
        auto plugin = openWithProgram(program);
        alone.push_back(render(*plugin, in, fixedBlocks(512)));
    }

    Random random(99);
    std::vector<Track> tracks;
    size_t mostOpen = 0;
    int completed = 0, abandoned = 0;
    for (int step = 0; step < 3000 && completed < 24; ++step) {
        const int action = random.between(0, 9);
        if (tracks.size() < 2 || (action == 0 && tracks.size() < 16)) {
            Track track;
            track.program = random.between(0, kPrograms - 1);
            track.plugin = openWithProgram(track.program);
            track.out = Stereo(in.frames());
            // Open at a random place among the others, so the closing order varies too.
            tracks.insert(tracks.begin() + random.between(0, static_cast<int32_t>(tracks.size())), std::move(track));
            mostOpen = std::max(mostOpen, tracks.size());
        } else if (action == 1 && tracks.size() > 4) {
            // Close one part-way through its render.
            tracks.erase(tracks.begin() + random.between(0, static_cast<int32_t>(tracks.size()) - 1));
            ++abandoned;
        } else {
            const auto index = static_cast<size_t>(random.between(0, static_cast<int32_t>(tracks.size()) - 1));
            Track& track = tracks[index];
            const auto count = static_cast<int32>(
                std::min<size_t>(static_cast<size_t>(random.between(1, 2048)), in.frames() - track.position));
            float* inputs[2] = {const_cast<float*>(in.left.data() + track.position),
                                const_cast<float*>(in.right.data() + track.position)};
            float* outputs[2] = {track.out.left.data() + track.position, track.out.right.data() + track.position};
            track.plugin->process(inputs, outputs, count);
            track.position += static_cast<size_t>(count);
            if (track.position == in.frames()) {
                EXPECT_EQ(track.out, alone[static_cast<size_t>(track.program)])
                    << "program " << track.program << ", instance " << completed;
                ++completed;
                tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(index));
            }
        }
    }
    EXPECT_GE(completed, 24);
    EXPECT_GT(abandoned, 0);
    EXPECT_GE(mostOpen, 8u) << "too few instances were open at once";
    tracks.clear();  // the rest close in their list order
}

// Open, use and close in quick succession, as validators do: each cycle
// prepares, renders, saves and restores state and closes again.
TEST(InstanceLifecycle, RepeatedOpenUseCloseCycles) {
    const Stereo in = programme(700, 4);
    Random random(8);
    Stereo first;
    for (int cycle = 0; cycle < 150; ++cycle) {
        Instance plugin;
        plugin.start(cycle % 2 == 0 ? 44100.0 : 48000.0, random.between(1, 4096));
        const std::vector<uint8_t> chunk = plugin.chunk();
        ASSERT_EQ(chunk.size(), 104u);
        ASSERT_EQ(plugin.setChunk(chunk), 1);
        const Stereo out = render(plugin, in, fixedBlocks(random.between(1, 700)));
        ASSERT_TRUE(finiteWithin(out, kOutputLimit)) << "cycle " << cycle;
        if (cycle == 0) first = out;
        // Every instance at 44100 Hz starts from the same state, whatever came before.
        if (cycle % 2 == 0) { ASSERT_EQ(out, first) << "cycle " << cycle; }
    }
}

// ---- Loading and unloading each shipped library ------------------------------

namespace {

// Each cycle loads a library from `path`, makes, uses and ends one instance
// the way its format's host does, and unloads the library again.

void vst2Cycle(const std::string& path) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto entry = reinterpret_cast<PluginMainProc>(dlsym(library, "VSTPluginMain"));
    ASSERT_NE(entry, nullptr);
    {
        Instance plugin(entry, hostCallback);  // VSTPluginMain; effClose at the end
        plugin.start(8000.0, 64);
        float left[64] = {}, right[64] = {};
        float* io[2] = {left, right};
        plugin.process(io, io, 64);
    }
    ASSERT_EQ(dlclose(library), 0) << dlerror();
}

void lv2Cycle(const std::string& path) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    ASSERT_NE(entry, nullptr);
    const LV2_Descriptor* descriptor = entry(0);
    ASSERT_NE(descriptor, nullptr);
    {
        testlv2::Instance plugin(descriptor, 8000.0);  // instantiate, activate; deactivate, cleanup at the end
        float left[64] = {}, right[64] = {};
        plugin.run(left, right, left, right, 64);
    }
    ASSERT_EQ(dlclose(library), 0) << dlerror();
}

void vst3Cycle(const std::string& path) {
    testvst3::Module module;
    std::string error;
    ASSERT_TRUE(testvst3::openModule(path, module, error)) << error;  // dlopen, ModuleEntry
    {
        // GetPluginFactory, createInstance, initialize; terminate, release at the end.
        testvst3::Instance plugin(module);
        plugin.start(8000.0, 64);
        float left[64] = {}, right[64] = {};
        ASSERT_EQ(plugin.process(left, right, left, right, 64), testvst3::kResultOk);
    }
    ASSERT_TRUE(testvst3::closeModule(module));  // ModuleExit, dlclose
}

struct ShippedLibrary {
    const char* format;
    std::string path;
    void (*cycle)(const std::string& path);
};

}  // namespace

// Hosts scanning their plug-in folders load and unload a library again and
// again. Each unload must return everything the library took: whatever it
// keeps for itself while loaded, it gives back when unloaded, and the library
// really leaves the process. (In the AddressSanitizer build LeakSanitizer
// reports what stays behind instead of the heap figure here.)
TEST(InstanceLifecycle, LoadingAndUnloadingEachLibraryLeavesNothingBehind) {
    const ShippedLibrary libraries[] = {
        {"VST 2.4", pluginPath(), vst2Cycle},
        {"LV2", testlv2::libraryPath(), lv2Cycle},
        {"VST3", testvst3::libraryPath(), vst3Cycle},
    };
    for (const ShippedLibrary& library : libraries) {
        SCOPED_TRACE(library.format);
        // A copy of its own, so these loads are not the one other tests share.
        const testsupport::ScratchDirectory scratch("brevolt-unload");
        const std::string copy = scratch.file("library.so");
        const char* const path = copy.c_str();
        std::filesystem::copy_file(library.path, copy);

        const auto cycle = [&] {
            library.cycle(path);
            void* stillLoaded = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
            if (stillLoaded != nullptr) dlclose(stillLoaded);
            return stillLoaded == nullptr;
        };
        // The first cycle takes the loader's first-time allocations.
        ASSERT_TRUE(cycle()) << "the library stays loaded after its last dlclose";
        ASSERT_FALSE(HasFatalFailure());
        const long long before = heapInUse();
        constexpr int kCycles = 40;
        for (int i = 0; i < kCycles; ++i) {
            ASSERT_TRUE(cycle()) << "cycle " << i;
            if (HasFatalFailure()) break;
        }
        const long long growth = heapInUse() - before;
        if (kHeapIsMeasured) {
            EXPECT_LT(growth, 4096LL * kCycles) << "bytes left behind by " << kCycles << " load-unload cycles";
        }
    }
}
