#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora into corpus/<name>/.

The seeds are kept in the repository; run this again only after changing the
input layout of a fuzzer. Each seed is a small, meaningful input: a real state
chunk and damaged variants of it, typed texts for each parameter, and short
host sessions in the dispatcher fuzzer's command format.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# ---- state chunks ------------------------------------------------------------

# (id, plain, normalised) of each parameter at its default.
DEFAULTS = [
    ("vol", 3.5762787e-07, 0.8),
    ("time", 6.0, 0.75),
    ("fb", 50.0, 50.0 / 110.0),
    ("mix", 45.0, 0.45),
    ("age", 30.0, 0.3),
    ("wobble", 45.0, 0.45),
    ("duck", 0.0, 0.0),
]


def chunk(records, version=2, count=None, extra=b"", magic=b"VORN"):
    out = magic + struct.pack("<II", version, len(records) if count is None else count)
    for ident, plain, normalised in records:
        raw = ident.encode() if isinstance(ident, str) else ident
        out += bytes([min(len(raw), 255)]) + raw[:255] + struct.pack("<f", plain)
        if version >= 2:
            out += struct.pack("<f", normalised)
    return out + struct.pack("<I", len(extra)) + extra


def chunk_seeds():
    default = chunk(DEFAULTS)
    return {
        "default": default,
        "version1": chunk(DEFAULTS, version=1),
        "unknown_id": chunk(DEFAULTS[:3] + [("tone", 3.0, 0.5)] + DEFAULTS[3:]),
        "cut_in_fourth_record": default[:12 + 12 + 13 + 11 + 6],
        "non_finite_values": chunk([("vol", math.nan, 0.5), ("fb", math.inf, 2.0), ("mix", -math.inf, math.nan),
                                    ("time", 1e30, -1.0)]),
        "extra_state": chunk(DEFAULTS, extra=b"\x01\x02\x03\x04\x05"),
        "extra_cut_off": chunk(DEFAULTS, extra=b"\x01\x02\x03\x04\x05")[:-2],
        "no_records": chunk([]),
        "long_id": chunk([("x" * 255, 1.0, 0.5)] + DEFAULTS),
        "count_beyond_data": chunk(DEFAULTS[:2], count=0xFFFFFFFF),
        "duplicate_ids": chunk(DEFAULTS + [("fb", 110.0, 1.0)]),
        "ranges_changed": chunk([("time", 2.0, 0.74), ("fb", 120.0, 1.0), ("vol", -30.0, 0.0)]),
        "wrong_magic": chunk(DEFAULTS, magic=b"VSTP"),
        "eleven_bytes": default[:11],
    }


# ---- typed texts ---------------------------------------------------------------

def text_seeds():
    def t(index, text):
        return bytes([index]) + text.encode("latin-1")
    return {
        "volume_minus_6": t(0, "-6"),
        "volume_with_unit": t(0, "-6 dB"),
        "volume_beyond_range": t(0, "100"),
        "volume_negative_zero": t(0, "-0.04"),
        "time_label": t(1, "1/8D"),
        "time_label_lower_case": t(1, "1/8d"),
        "time_number": t(1, "4"),
        "feedback_nan": t(2, "nan"),
        "feedback_infinity": t(2, "-Infinity"),
        "mix_overflow": t(3, "1e999"),
        "age_hex_float": t(4, "0x1p5"),
        "wobble_blanks": t(5, "  +45.5e0xyz"),
        "duck_empty": t(6, ""),
        "past_the_parameters": t(7, "50"),
        "any_index": bytes([0xF5]) + struct.pack("<i", -2147483648) + b"1",
        "capability": t(0, "receiveVstTimeInfo"),
    }


# ---- host sessions for the dispatcher fuzzer -----------------------------------

RATES = [8000.0, 11025.0, 22050.0, 44100.0, 0.0, -1.0, 384000.0, 1e9]

DISPATCH, SET_PARAMETER, GET_PARAMETER, PROCESS, HOST_TIME = 0, 2, 3, 4, 5


def call(opcode, index=0, value=0, rate=None, opt_bits=None, pointer=1, text=b"", payload=b""):
    out = bytes([DISPATCH, opcode + 1, index + 1])
    if -2 <= value <= 9:
        out += bytes([value + 2])
    elif 0 <= value <= 0xFFFF:
        out += bytes([200]) + struct.pack("<H", value)
    else:
        out += bytes([250]) + struct.pack("<i", value)
    if opt_bits is not None:
        out += bytes([240]) + struct.pack("<I", opt_bits)
    else:
        out += bytes([RATES.index(rate if rate is not None else 8000.0)])
    out += bytes([pointer])
    if payload:
        return out + payload
    return out + bytes([len(text)]) + text


def set_parameter(index, byte_value=None, float_value=None):
    if float_value is None:
        return bytes([SET_PARAMETER, index + 1, 0, byte_value])
    return bytes([SET_PARAMETER, index + 1, 200]) + struct.pack("<f", float_value)


def process(frames, layout=0):
    """A block of a gentle ramp: two sample bytes per frame (layouts with bit 0 clear)."""
    samples = bytes((i * 7) & 0xFF for i in range(frames * 2))
    return bytes([PROCESS]) + struct.pack("<H", frames + 16) + bytes([layout]) + samples


def host_time(tempo_byte, flags=0):
    return (bytes([HOST_TIME, 1]) + struct.pack("<H", flags) + bytes([1, tempo_byte]) +
            struct.pack("<ddii", 4.0, 44100.0, 4, 4))


def midi_events(events):
    out = bytes([len(events)])
    for kind, delta, data in events:
        out += bytes([kind, 0, (delta + 20) // 4]) + bytes(data)
    return out


def dispatcher_seeds():
    with_host = b"\x01"
    default_chunk = chunk(DEFAULTS)
    return {
        "session": with_host + call(10, rate=44100.0) + call(11, value=256) + call(12, value=1) +
        process(256) + set_parameter(2, 200) + call(2, value=5) + process(100) +
        call(23) + call(7, index=2) + call(5) + call(29, index=6) + process(300),
        "midi": with_host + call(12, value=1) +
        call(25, payload=midi_events([(0, -4, (0x90, 60, 100)), (200, 0, (0xF0, 1, 2)), (0, 40, (0xC0, 5, 0)),
                                      (0xFF, 0, (0x80, 60, 0))])) + process(64),
        "careless_host": with_host + call(10, opt_bits=0x7FC00000) + call(11, value=-1) + process(128, layout=2) +
        process(128, layout=4) + set_parameter(3, float_value=math.nan) +
        set_parameter(0, float_value=math.inf) + host_time(0, 0x0400) + call(12, value=1, rate=1e9) +
        process(200) + call(10, opt_bits=0x7F7FFFFF) + process(200),
        "chunk_restore": with_host + call(24, value=len(default_chunk), pointer=2, payload=default_chunk[4:]) +
        process(128),
        "text_entry": with_host + call(27, index=1, text=b"1/8D") + call(27, index=0, text=b"-6 dB") +
        call(51, text=b"receiveVstTimeInfo") + call(56, index=1) + call(33, index=0) + call(34, index=1),
        "no_host": b"\x00" + call(12, value=1) + process(32) + host_time(60, 0x0402) +
        process(32),
        "slow_tempo_huge_rate": with_host + host_time(10, 0x0400) + set_parameter(1, 255) + call(10, opt_bits=0x7F7FFFFF) +
        process(600),
    }


def write(name, seeds):
    folder = os.path.join(HERE, "corpus", name)
    os.makedirs(folder, exist_ok=True)
    for seed_name, data in seeds.items():
        with open(os.path.join(folder, seed_name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("chunk", chunk_seeds())
    write("text", text_seeds())
    write("dispatcher", dispatcher_seeds())
