#!/usr/bin/env python3
"""Regenerates the fuzz seeds in seeds/archive and seeds/stream (seeds/lzh_import
holds archives as jlha and dosfx export made them, copied as they are).

The -lh5- streams come from jlha (jlha-utils), which packs a few small,
deterministic inputs; this script takes the raw streams out of the .lzh
headers and wraps them as the fuzz targets expect:

  seeds/archive/*  whole installer files: a short stand-in program image,
                   the 12-byte archive header, records with packed data,
                   the 2-byte entry count (see archive_fuzz.cpp)
  seeds/stream/*   one stream for stream_fuzz: a 6-byte control header
                   (see stream_fuzz.cpp), then the stream bytes

A few seeds are damaged on purpose, so that the fuzzers start from the
error paths as well.  Run it from anywhere: python3 make_seeds.py
"""
import os
import random
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SIGNATURE = bytes([0x01, 0x56, 0x51, 0x58, 0x01])
HEADER_TAIL = bytes([0x00, 0x00, 0x0B, 0x81, 0x2A, 0x01, 0x00])
# A stand-in for the installer's program image: an MZ header's first bytes
# and some filler that holds no signature.
PROGRAM_IMAGE = b"MZ" + bytes(range(2, 64))


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def inputs():
    rnd = random.Random(7)
    words = "the quick brown fox jumps over lazy dog install files into directory drive".split()
    mixed = bytearray()
    x = 1
    for i in range(3000):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        mixed.append((x >> 23) & 0x0F if i % 5 else (x >> 16) & 0xFF)
    return {
        "README.TXT": (" ".join(rnd.choice(words) for _ in range(300)) + "\r\n").encode(),
        # Several chunks and more than 65,536 symbols' worth of output.
        "ZEROS.BIN": bytes(70000),
        # Long matches at short distances.
        "RUNS.BIN": b"".join(bytes([i]) * (i * 3 % 300 + 1) for i in range(256)),
        "TINY.TXT": b"abcabcabcabcabcabcabcabcabcabc\r\n",
        # All byte values, deep literal trees, two chunks.
        "MIXED.BIN": bytes(mixed) + bytes(range(256)) * 24,
    }


def lh5_streams(files):
    """name -> (original bytes, raw -lh5- stream), packed by jlha."""
    with tempfile.TemporaryDirectory() as work:
        for name, data in files.items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        subprocess.run(["jlha", "aqo5", "x.lzh", *files], cwd=work, check=True,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(work, "x.lzh"), "rb") as f:
            lzh = f.read()
    streams = {}
    pos = 0
    while pos < len(lzh) and lzh[pos] != 0:
        level = lzh[pos + 20]
        method = lzh[pos + 2:pos + 7]
        packed = struct.unpack_from("<I", lzh, pos + 7)[0]
        if level == 2:
            header = struct.unpack_from("<H", lzh, pos)[0]
            ext = pos + 24
            name = None
            while True:
                size = struct.unpack_from("<H", lzh, ext)[0]
                if size == 0:
                    break
                if lzh[ext + 2] == 0x01:
                    name = lzh[ext + 3:ext + size].decode()
                ext += size
        elif level in (0, 1):
            header = lzh[pos] + 2
            name_length = lzh[pos + 21]
            name = lzh[pos + 22:pos + 22 + name_length].decode()
            if level == 1:
                raise SystemExit("level-1 headers are not handled")
        else:
            raise SystemExit("unknown header level %d" % level)
        data = lzh[pos + header:pos + header + packed]
        if method == b"-lh5-":
            streams[name] = (files[name], data)
        pos += header + packed
    return streams


def record(name, original, stream, length=None, reserved=bytes(12), size=None):
    """One ArchiveEntry with its packed data; size is the record's original_size."""
    if length is None:
        length = len(original)
    if size is None:
        size = len(original)
    packed = struct.pack("<I", length) + stream
    raw_name = name.encode()[:12].ljust(13, b"\0")
    return (raw_name + struct.pack("<HHIIH", 0x0800, 0x1905, size, len(packed),
                                   crc16(original)) + reserved.ljust(12, b"\0") + packed)


def folder(name, level):
    """A folder's record: a backslash, its name, kind 1 and its level."""
    raw_name = b"\\" + name.encode()[:12].ljust(12, b"\0")
    return raw_name + struct.pack("<HHIIH", 0x0800, 0x1905, 0, 0, 0) + bytes([1, level]).ljust(12, b"\0")


def in_folder(name, level, original, stream):
    """A file's record in the level-deep folder of the walk's path."""
    whole = record("X", original, stream, reserved=bytes([2, level]))
    return b"\\" + name.encode()[:12].ljust(12, b"\0") + whole[13:]


def installer(records, count=None):
    if count is None:
        count = len(records)
    return PROGRAM_IMAGE + SIGNATURE + HEADER_TAIL + b"".join(records) + struct.pack("<H", count)


def stream_seed(stream, length, adjust=0, flags=0, other_record=False):
    length_bytes = bytearray(struct.pack("<I", length)[:3])
    if other_record:
        length_bytes[2] |= 0x80
    return bytes(length_bytes) + struct.pack("<hB", adjust, flags) + stream


def write(directory, name, data):
    os.makedirs(directory, exist_ok=True)
    assert len(data) <= 4096, (name, len(data))
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def main():
    streams = lh5_streams(inputs())
    archive = os.path.join(HERE, "seeds", "archive")
    stream = os.path.join(HERE, "seeds", "stream")
    rec = {n: record(n, o, s) for n, (o, s) in streams.items()}

    # Well-formed installers.
    write(archive, "readme", installer([rec["README.TXT"]]))
    write(archive, "three", installer([rec["TINY.TXT"], rec["ZEROS.BIN"], rec["RUNS.BIN"]]))
    write(archive, "mixed", installer([rec["MIXED.BIN"]]))
    write(archive, "tree", installer([rec["TINY.TXT"], folder("DATA", 1), in_folder("RUNS.BIN", 1, *streams["RUNS.BIN"]),
                                      folder("SUB", 2), in_folder("TINY.TXT", 2, *streams["TINY.TXT"]),
                                      folder("EMPTY", 1)]))
    # Padded as file transfers pad: XMODEM's Ctrl-Z, and zeros.
    three = installer([rec["TINY.TXT"], rec["ZEROS.BIN"], rec["RUNS.BIN"]])
    write(archive, "padded", three + b"\x1a" * 10)
    write(archive, "padded_zeros", three + bytes(100))

    # Damaged ones.
    original, s = streams["README.TXT"]
    flipped = bytearray(s)
    flipped[len(s) // 3] ^= 0x10
    write(archive, "flipped_bit", installer([record("README.TXT", original, bytes(flipped))]))
    write(archive, "count_negative", installer([rec["TINY.TXT"]], count=0x8001))
    write(archive, "count_too_large", installer([rec["TINY.TXT"], rec["RUNS.BIN"]], count=5))
    whole = installer([rec["README.TXT"], rec["TINY.TXT"]])
    write(archive, "cut_short", whole[:len(whole) // 2] + whole[-2:])
    write(archive, "bad_name", installer([record("..\\AUTOEXEC", *streams["TINY.TXT"]),
                                          rec["TINY.TXT"]]))
    # A length field that is not the record's size; and both relabelled
    # larger than the stream holds, which runs the stream out.
    write(archive, "length_beyond_stream",
          installer([record("TINY.TXT", *streams["TINY.TXT"], length=20000)]))
    write(archive, "relabelled",
          installer([record("TINY.TXT", *streams["TINY.TXT"], length=0x1FFFF, size=0x1FFFF),
                     rec["README.TXT"]]))
    # archive_fuzz reads reserved[0] as the room on the disk, in 512 bytes.
    write(archive, "disk_full", installer([record("README.TXT", *streams["README.TXT"], reserved=b"\x01")]))
    write(archive, "ones_stream", installer([record("ONES", b"\xff" * 3000, b"\xff" * 40)]))

    # Raw streams.
    for name, (original, s) in streams.items():
        write(stream, name.split(".")[0].lower(), stream_seed(s, len(original)))
    write(stream, "zero_stream", stream_seed(bytes(8), 70000))
    write(stream, "ones_stream", stream_seed(b"\xff" * 64, 5000))
    write(stream, "short_allowance", stream_seed(streams["RUNS.BIN"][1], 34576, adjust=-200))
    write(stream, "relabelled", stream_seed(streams["TINY.TXT"][1], 0x1FFFF))
    write(stream, "other_record", stream_seed(streams["TINY.TXT"][1], 33, other_record=True))
    # README.TXT's stream over and over, 32,000 bytes: past the first copy
    # the decoder reads damage, which here happens to use up two full
    # refills of the input buffer within the longest output.
    write(stream, "refills", stream_seed(streams["README.TXT"][1], 0x1FFFF, flags=2 | 4))


if __name__ == "__main__":
    main()
