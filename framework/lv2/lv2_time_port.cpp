#include "framework/lv2/lv2_time_port.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include <lv2/time/time.h>

namespace vorn {

namespace {

// Fields are copied out rather than read in place: a host's buffer that is not
// 8-byte aligned must not fault on a 32-bit ARM.
template <typename T>
T load(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Atoms are padded to 8 bytes; `size` is at most 2^32 - 9 where it is used, so
// this cannot wrap.
uint32_t padded(uint32_t size) { return size + ((8u - size % 8u) % 8u); }

constexpr uint32_t kAtomHead = sizeof(LV2_Atom);
constexpr uint32_t kEventHead = sizeof(LV2_Atom_Event);             // time stamp, then an atom's head
constexpr uint32_t kPropertyHead = sizeof(LV2_Atom_Property_Body);  // key, context, then an atom's head
constexpr uint32_t kObjectHead = sizeof(LV2_Atom_Object_Body);      // id, otype
constexpr uint32_t kSequenceHead = sizeof(LV2_Atom_Sequence_Body);  // unit, pad
static_assert(kEventHead == 8 + kAtomHead && kPropertyHead == 8 + kAtomHead);

}  // namespace

void Lv2TimePortReader::mapUris(const LV2_URID_Map* map) {
    canRead_ = false;
    if (map == nullptr || map->map == nullptr) return;
    const auto id = [map](const char* uri) { return map->map(map->handle, uri); };
    sequence_ = id(LV2_ATOM__Sequence);
    blank_ = id(LV2_ATOM__Blank);
    object_ = id(LV2_ATOM__Object);
    float_ = id(LV2_ATOM__Float);
    double_ = id(LV2_ATOM__Double);
    int_ = id(LV2_ATOM__Int);
    long_ = id(LV2_ATOM__Long);
    position_ = id(LV2_TIME__Position);
    bar_ = id(LV2_TIME__bar);
    barBeat_ = id(LV2_TIME__barBeat);
    beatsPerBar_ = id(LV2_TIME__beatsPerBar);
    beatUnit_ = id(LV2_TIME__beatUnit);
    beatsPerMinute_ = id(LV2_TIME__beatsPerMinute);
    speed_ = id(LV2_TIME__speed);
    frame_ = id(LV2_TIME__frame);
    // 0 is "could not map": an atom of type 0 (a null atom) would otherwise
    // pass for whatever could not be mapped.
    for (const LV2_URID urid : {sequence_, blank_, object_, float_, double_, int_, long_, position_, bar_, barBeat_,
                                beatsPerBar_, beatUnit_, beatsPerMinute_, speed_, frame_})
        if (urid == 0) return;
    canRead_ = true;
}

bool Lv2TimePortReader::read(const LV2_Atom_Sequence* sequence, Lv2Transport& transport) const {
    bool tempoCarried = false;
    if (!canRead_ || sequence == nullptr) return tempoCarried;
    const auto* bytes = reinterpret_cast<const uint8_t*>(sequence);
    const auto head = load<LV2_Atom>(bytes);
    if (head.type != sequence_ || head.size < kSequenceHead) return tempoCarried;
    const uint8_t* event = bytes + kAtomHead + kSequenceHead;
    uint32_t left = head.size - kSequenceHead;
    // Every event is looked at; the last position in the block holds for the
    // whole block (one time per block, as the VST side has it).
    while (left >= kEventHead) {
        const auto body = load<LV2_Atom>(event + offsetof(LV2_Atom_Event, body));
        const uint32_t room = left - kEventHead;
        // A size that runs past the sequence: nothing after it can be found.
        if (body.size > room) return tempoCarried;
        const uint8_t* content = event + kEventHead;
        if ((body.type == object_ || body.type == blank_) && body.size >= kObjectHead &&
            load<LV2_Atom_Object_Body>(content).otype == position_) {
            Lv2Transport next;
            if (readPosition(content + kObjectHead, body.size - kObjectHead, next)) {
                if (next.tempoValid) {
                    tempoCarried = true;
                } else {
                    next.tempoValid = transport.tempoValid;
                    next.tempo = transport.tempo;
                }
                transport = next;
            }
        }
        const uint32_t step = padded(body.size);
        if (step >= room) return tempoCarried;  // the last event (its padding may be left out)
        left = room - step;
        event = content + step;
    }
    return tempoCarried;
}

// A time:Position describes the whole transport: what it leaves out is unknown
// afterwards, but for the tempo (read() keeps the one the transport had). A
// tempo that is not a number reads as 0, out of every effect's range. False, and `transport` is not to be used, when a
// property runs past the object's declared size.
bool Lv2TimePortReader::readPosition(const uint8_t* property, uint32_t size, Lv2Transport& transport) const {
    const uint8_t *bar = nullptr, *barBeat = nullptr, *beatsPerBar = nullptr, *beatUnit = nullptr,
                  *beatsPerMinute = nullptr, *speed = nullptr, *frame = nullptr;
    uint32_t left = size;
    while (left > 0) {
        if (left < kPropertyHead) return false;  // the size ends inside a property's head
        const uint8_t* value = property + offsetof(LV2_Atom_Property_Body, value);
        const uint32_t valueSize = load<LV2_Atom>(value).size;
        const uint32_t room = left - kPropertyHead;
        if (valueSize > room) return false;
        const auto key = load<uint32_t>(property);
        if (key == bar_)
            bar = value;
        else if (key == barBeat_)
            barBeat = value;
        else if (key == beatsPerBar_)
            beatsPerBar = value;
        else if (key == beatUnit_)
            beatUnit = value;
        else if (key == beatsPerMinute_)
            beatsPerMinute = value;
        else if (key == speed_)
            speed = value;
        else if (key == frame_)
            frame = value;
        const uint32_t step = padded(valueSize);
        if (step >= room) break;
        left = room - step;
        property += kPropertyHead + step;
    }

    transport = Lv2Transport{};
    transport.known = true;
    double value = 0.0;
    if (beatsPerMinute != nullptr) {
        transport.tempoValid = true;
        transport.tempo = readNumber(beatsPerMinute, value) ? value : 0.0;
    }
    transport.playing = readNumber(speed, value) && value != 0.0;
    if (readNumber(beatsPerBar, value) && value >= 1.0 && value <= 256.0)
        transport.beatsPerBar = static_cast<int32_t>(value);
    if (readNumber(beatUnit, value) && value >= 1.0 && value <= 256.0) transport.beatUnit = static_cast<int32_t>(value);
    double barNumber = 0.0, beatInBar = 0.0;
    if (readNumber(bar, barNumber) && readNumber(barBeat, beatInBar)) {
        const double quartersPerBeat = 4.0 / transport.beatUnit;
        transport.positionValid = true;
        transport.barStart = barNumber * transport.beatsPerBar * quartersPerBeat;
        transport.beat = transport.barStart + beatInBar * quartersPerBeat;
    }
    if (readNumber(frame, value)) transport.frame = value;
    return true;
}

// A finite number atom of any of the four numeric types, whose declared size
// (already checked to lie inside the position) holds the number; false for
// anything else.
bool Lv2TimePortReader::readNumber(const uint8_t* atom, double& value) const {
    if (atom == nullptr) return false;
    const auto head = load<LV2_Atom>(atom);
    const uint8_t* body = atom + kAtomHead;
    if (head.type == float_ && head.size >= sizeof(float)) {
        value = load<float>(body);
    } else if (head.type == double_ && head.size >= sizeof(double)) {
        value = load<double>(body);
    } else if (head.type == int_ && head.size >= sizeof(int32_t)) {
        value = load<int32_t>(body);
    } else if (head.type == long_ && head.size >= sizeof(int64_t)) {
        value = static_cast<double>(load<int64_t>(body));
    } else {
        return false;
    }
    return std::isfinite(value);
}

}  // namespace vorn
