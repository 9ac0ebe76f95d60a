// The time port read from sequences a faulty or hostile host could send, on
// every target: each sequence ends right before a page that may not be read,
// so a read past what the host gave crashes the test. Each one must render as
// the last well-formed position it holds (90 BPM here) or, holding none, as
// no time information (120 BPM).
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <lv2/time/time.h>

#include "tests/support/hosted_plugin.h"
#include "tests/support/lv2_host.h"
#include "tests/support/stereo_signal.h"
#include "tests/support/vst_reference.h"

namespace {

constexpr double kRate = 44100.0;
constexpr int32_t kProgram = 3;  // 1/16 notes: the tempo is heard

// Bytes laid out to end exactly where an unreadable page begins.
class GuardedBytes {
public:
    explicit GuardedBytes(const std::vector<uint8_t>& bytes) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        length_ = (bytes.size() / page_ + 2) * page_;
        void* mapped = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return;
        base_ = static_cast<uint8_t*>(mapped);
        uint8_t* guard = base_ + length_ - page_;
        if (mprotect(guard, page_, PROT_NONE) != 0) return;
        data_ = guard - bytes.size();
        std::memcpy(data_, bytes.data(), bytes.size());
    }
    ~GuardedBytes() {
        if (base_ != nullptr) munmap(base_, length_);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    const void* data() const { return data_; }

private:
    size_t page_ = 0, length_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
};

// Little helpers for laying out atoms by hand (host byte order).
struct Bytes {
    std::vector<uint8_t> data;
    template <typename T>
    Bytes& put(T value) {
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        data.insert(data.end(), p, p + sizeof value);
        return *this;
    }
    Bytes& append(const Bytes& other) {
        data.insert(data.end(), other.data.begin(), other.data.end());
        return *this;
    }
    Bytes& pad() {
        while (data.size() % 8 != 0) data.push_back(0);
        return *this;
    }
    uint32_t size() const { return static_cast<uint32_t>(data.size()); }
};

// The URIs the sequences use, as the instance's own urid:map numbers them.
struct Ids {
    LV2_URID sequence, object, chunk, dbl, flt, position, beatsPerMinute, speed;
    explicit Ids(testlv2::Instance& plugin)
        : sequence(plugin.urid(LV2_ATOM__Sequence)),
          object(plugin.urid(LV2_ATOM__Object)),
          chunk(plugin.urid(LV2_ATOM__Chunk)),
          dbl(plugin.urid(LV2_ATOM__Double)),
          flt(plugin.urid(LV2_ATOM__Float)),
          position(plugin.urid(LV2_TIME__Position)),
          beatsPerMinute(plugin.urid(LV2_TIME__beatsPerMinute)),
          speed(plugin.urid(LV2_TIME__speed)) {}
};

// A property: key, context, then its value atom (head and body), padded.
Bytes property(LV2_URID key, LV2_URID type, const Bytes& body, uint32_t declaredSize) {
    Bytes b;
    b.put<uint32_t>(key).put<uint32_t>(0).put<uint32_t>(declaredSize).put<uint32_t>(type).append(body);
    return b.pad();
}

// The properties of a playing position at `tempo` (a double) and speed 1.
Bytes positionProperties(const Ids& id, double tempo) {
    Bytes tempoBody, speedBody;
    tempoBody.put(tempo);
    speedBody.put(1.0f);
    return property(id.beatsPerMinute, id.dbl, tempoBody, 8).append(property(id.speed, id.flt, speedBody, 4));
}

// An event at frame 0 holding an atom with the given head and body.
Bytes event(uint32_t size, LV2_URID type, const Bytes& body) {
    Bytes b;
    b.put<int64_t>(0).put<uint32_t>(size).put<uint32_t>(type).append(body);
    return b.pad();
}

// An event holding a time:Position object with these properties.
Bytes positionEvent(const Ids& id, const Bytes& properties, uint32_t declaredSize) {
    Bytes body;
    body.put<uint32_t>(0).put<uint32_t>(id.position).append(properties);
    return event(declaredSize, id.object, body);
}
Bytes positionEvent(const Ids& id, double tempo) {
    const Bytes properties = positionProperties(id, tempo);
    return positionEvent(id, properties, 8 + properties.size());
}

// A sequence of these events; `declaredSize` replaces the true body size.
Bytes sequence(const Ids& id, const std::vector<Bytes>& events, long declaredSize = -1, LV2_URID type = 0) {
    Bytes body;
    body.put<uint32_t>(0).put<uint32_t>(0);  // unit: frames
    for (const Bytes& e : events) body.append(e);
    Bytes b;
    b.put<uint32_t>(declaredSize < 0 ? body.size() : static_cast<uint32_t>(declaredSize))
        .put<uint32_t>(type != 0 ? type : id.sequence)
        .append(body);
    return b;
}

// A sequence whose declared size ends early, and whose bytes end there too.
Bytes sequenceEndingAt(const Ids& id, const std::vector<Bytes>& events, uint32_t declaredSize) {
    Bytes b = sequence(id, events, declaredSize);
    b.data.resize(8 + declaredSize);
    return b;
}

using testsignal::Stereo;

Stereo input() {
    Stereo s{std::vector<float>(44100), std::vector<float>(44100)};
    for (size_t i = 0; i < s.left.size(); ++i) {
        s.left[i] = (i % 3000 < 40) ? 0.5f : 0.0f;
        s.right[i] = (i % 4100 < 25) ? -0.4f : 0.0f;
    }
    return s;
}

// The VST library with the same program, as a host with time information at
// `tempo` renders it.
Stereo renderVst(const Stereo& in, double tempo) { return testhost::renderProgram(kProgram, in, kRate, 512, tempo); }

}  // namespace

TEST(Lv2TimePort, MalformedSequencesRenderAsTheLastWellFormedPositionOrNoTime) {
    enum Meaning { At90, NoTime };
    struct Case {
        const char* name;
        Meaning meaning;
        testlv2::UridFeature map;
        Bytes (*make)(const Ids&);
    };
    using testlv2::UridFeature;
    const Case cases[] = {
        {"a well-formed position at 90 BPM", At90, UridFeature::Given,
         [](const Ids& id) { return sequence(id, {positionEvent(id, 90.0)}); }},
        {"a later well-formed position wins", At90, UridFeature::Given,
         [](const Ids& id) {
             return sequence(id, {positionEvent(id, 200.0), positionEvent(id, 90.0)});
         }},
        {"an event whose size runs past the sequence", At90, UridFeature::Given,
         [](const Ids& id) {
             Bytes body;
             body.put<uint32_t>(0).put<uint32_t>(id.position);
             return sequence(id, {positionEvent(id, 90.0), event(4096, id.object, body)});
         }},
        {"an event size that would wrap a 32-bit address", At90, UridFeature::Given,
         [](const Ids& id) {
             Bytes body;
             body.put<uint32_t>(0).put<uint32_t>(id.position);
             return sequence(id, {positionEvent(id, 90.0), event(0xfffffff8u, id.object, body)});
         }},
        {"a sequence that ends inside an event's head", At90, UridFeature::Given,
         [](const Ids& id) {
             const Bytes good = positionEvent(id, 90.0);
             return sequenceEndingAt(id, {good, positionEvent(id, 60.0)}, 8 + good.size() + 12);
         }},
        {"a sequence shorter than its own head", NoTime, UridFeature::Given,
         [](const Ids& id) { return sequenceEndingAt(id, {positionEvent(id, 90.0)}, 4); }},
        {"an atom that is not a sequence", NoTime, UridFeature::Given,
         [](const Ids& id) { return sequence(id, {positionEvent(id, 90.0)}, -1, id.chunk); }},
        {"an object of size 0 as the last event", At90, UridFeature::Given,
         [](const Ids& id) {
             const Bytes good = positionEvent(id, 90.0);
             return sequenceEndingAt(id, {good, event(0, id.object, {})}, 8 + good.size() + 16);
         }},
        {"an object too small for its type", At90, UridFeature::Given,
         [](const Ids& id) {
             const Bytes good = positionEvent(id, 90.0);
             Bytes body;
             body.put<uint32_t>(0);
             return sequenceEndingAt(id, {good, event(4, id.object, body)}, 8 + good.size() + 16 + 4);
         }},
        {"a position whose size ends inside a property's head", At90, UridFeature::Given,
         [](const Ids& id) {
             const Bytes good = positionEvent(id, 90.0);
             // The object's head, the tempo property, then 8 bytes of the speed property's head.
             constexpr uint32_t kDeclared = 8 + 24 + 8;
             const Bytes bad = positionEvent(id, positionProperties(id, 60.0), kDeclared);
             return sequenceEndingAt(id, {good, bad}, 8 + good.size() + 16 + kDeclared);
         }},
        {"a property whose value runs past the position", At90, UridFeature::Given,
         [](const Ids& id) {
             Bytes tempo;
             tempo.put(60.0);
             const Bytes properties = property(id.beatsPerMinute, id.dbl, tempo, 4096);
             return sequence(id, {positionEvent(id, 90.0), positionEvent(id, properties, 8 + properties.size())});
         }},
        {"a tempo atom smaller than its type, at the very end", NoTime, UridFeature::Given,
         [](const Ids& id) {
             Bytes tempo;
             tempo.put<uint32_t>(0x40568000u);  // half of a double
             Bytes properties;
             properties.put<uint32_t>(id.beatsPerMinute)
                 .put<uint32_t>(0)
                 .put<uint32_t>(4)
                 .put<uint32_t>(id.dbl)
                 .append(tempo);
             const uint32_t object = 8 + properties.size();
             return sequenceEndingAt(id, {positionEvent(id, properties, object)}, 8 + 16 + object);
         }},
        {"a null atom event after a position", At90, UridFeature::Given,
         [](const Ids& id) {
             return sequence(id, {positionEvent(id, 90.0), event(0, 0, {})});
         }},
        {"a map that answers 0, and a null atom as the last event", NoTime, UridFeature::AnswersZero,
         [](const Ids& id) { return sequence(id, {event(0, 0, {})}); }},
    };

    const Stereo in = input();
    const Stereo at90 = renderVst(in, 90.0), at120 = renderVst(in, 120.0);
    ASSERT_FALSE(at90 == at120) << "the fixture's program follows the tempo";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testlv2::Instance plugin(kRate, testlv2::programControls(kProgram), c.map);
        const Ids ids(plugin);
        const GuardedBytes bytes(c.make(ids).data);
        ASSERT_NE(bytes.data(), nullptr);
        plugin.connectTimePort(bytes.data());
        Stereo out;
        plugin.render(in.left, in.right, out.left, out.right, 512);
        EXPECT_TRUE(out == (c.meaning == At90 ? at90 : at120));
    }
}
