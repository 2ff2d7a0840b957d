#!/usr/bin/env python3
"""Decoding speed of INSTALL.EXE in DOSBox: the plain decoder against the
lean one, in instructions per decoded byte.

    tools/bench/dos_decode_bench.py DOSFX PLAIN_EXE LEAN_EXE [--keys-com KEYS_COM]
                                    [--runs N] [--kinds ...]

DOSFX is the dosfx tool, PLAIN_EXE a program image built with the plain
decoder (INSTPLN.EXE of a -DDOSFX_BENCH=ON build), LEAN_EXE INSTALL.EXE,
KEYS_COM the benchmarks' keys_com tool (by default tools/bench/keys_com in
the build folder that holds DOSFX).
For each kind of data (1 MiB of C header text, of an x86-64 executable, of
random bytes) dosfx build packs one installer per image; DOSBox 0.74 runs
each to the end (core=normal, cycles=fixed 20000: about one instruction
per cycle, 20,000 cycles per millisecond, in real time), its keys typed by
KEYS.COM, which hands them to the installer's key reads one at a time (the
installer drops keys typed ahead before some of its questions).  An
installer of one empty file, run the same way, gives the time that is not
decoding.  The figure is

    (run time - empty run time) x 20,000 / decoded bytes

with the shortest of --runs runs of each, which is the one least disturbed
by other work on the machine.

The second table is what each file adds: the first 100,000 bytes of each
kind packed as 1,000 files of 100 bytes and as one file, and

    (run time of the 1,000 files - run time of the one) x 20,000 / 999

instructions per file.  That is the decoder's set-up of each stream and
its block (a 100-byte file is one block), the installer's own work per
file (creating, writing, closing and dating it, the progress box), and
what 100 bytes of a small file cost beyond 100 bytes of a large one (more
literals, a chunk of their own).  The first line of that table, 1,000
empty files against one, is the installer's part alone, with the start of
a stream (an empty file is decoded too).  Beside each kind's figure the
table shows its decoder's share, the kind's figure less the empty files'
(what a file's data costs beyond the installer's own work per file), and
whether INSTALL.EXE meets the goal of 20,000 instructions per file with
each.  --files and --file-size change the 1,000 and the 100.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

SIZE = 1 << 20
CYCLES_PER_MS = 20000

CONF = """[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=normal
cputype=386
cycles=fixed 20000
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
oplmode=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled
[dos]
keyboardlayout=none
[ipx]
ipx=false
[autoexec]
"""

# Enter three times: past the introduction, the destination prompt and the
# completion box.
KEYS = ["1C0D"] * 3


def header_text():
    data = bytearray()
    for root, _, files in sorted(os.walk("/usr/include")):
        for name in sorted(files):
            if name.endswith(".h"):
                with open(os.path.join(root, name), "rb") as f:
                    data += f.read()
            if len(data) >= SIZE:
                return bytes(data[:SIZE])
    raise SystemExit("not enough C header text in /usr/include")


def executable():
    for path in ("/usr/bin/dosbox", "/usr/bin/gdb", "/usr/bin/cmake", "/usr/bin/python3"):
        path = os.path.realpath(path)
        if os.path.exists(path) and os.path.getsize(path) >= SIZE:
            with open(path, "rb") as f:
                return f.read(SIZE)
    raise SystemExit("no x86-64 executable of 1 MiB found")


def random_data():
    rng = random.Random(12)
    return bytes(rng.getrandbits(8) for _ in range(SIZE))


KINDS = {"text": header_text, "exe": executable, "random": random_data}

# At most this many instructions per small file, on INSTALL.EXE's path.
PER_FILE_GOAL = 20000


def goal_mark(figure):
    return "met" if figure <= PER_FILE_GOAL else "NOT met"


def run_dosbox(work, installer):
    drive = os.path.join(work, "c")
    shutil.rmtree(drive, ignore_errors=True)
    os.makedirs(drive)
    shutil.copy(installer, os.path.join(drive, "INSTALL.EXE"))
    shutil.copy(os.path.join(work, "KEYS.COM"), os.path.join(drive, "KEYS.COM"))
    with open(os.path.join(drive, "RUN.BAT"), "wb") as f:
        f.write(b"@ECHO OFF\r\nKEYS\r\nINSTALL > OUT.TXT\r\nEXIT\r\n")
    env = {k: v for k, v in os.environ.items() if not k.startswith(("SDL_", "DISPLAY", "XAUTHORITY"))}
    env.update(HOME=os.path.join(work, "home"), SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    os.makedirs(env["HOME"], exist_ok=True)
    start = time.monotonic()
    run = subprocess.run(["timeout", "300", "dosbox", "-conf", os.path.join(work, "dosbox.conf"),
                          "-c", "mount c " + drive, "-c", "c:", "-c", "RUN.BAT", "-c", "exit"],
                         env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    elapsed = time.monotonic() - start
    if run.returncode == 124:
        raise SystemExit(f"{installer}: DOSBox did not finish within 300 s (a key wait left unanswered?)")
    return elapsed, drive


def best_time(work, installer, runs, expect=()):
    """The shortest run; expect lists (name, bytes) that each run must install."""
    best = None
    for _ in range(runs):
        elapsed, drive = run_dosbox(work, installer)
        for name, data in expect:
            out = os.path.join(drive, "PV-LITE", name)
            if not os.path.exists(out) or open(out, "rb").read() != data:
                raise SystemExit(f"{installer}: {name} was not installed intact")
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("dosfx")
    parser.add_argument("plain_exe")
    parser.add_argument("lean_exe")
    parser.add_argument("--keys-com")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--kinds", nargs="*", default=list(KINDS))
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--file-size", type=int, default=100)
    parser.add_argument("--no-per-byte", action="store_true", help="print only the per-file table")
    args = parser.parse_args()
    if shutil.which("dosbox") is None:
        raise SystemExit("dosbox is not installed")
    keys_com = args.keys_com or os.path.join(os.path.dirname(os.path.abspath(args.dosfx)), "tools", "bench", "keys_com")
    if not os.path.exists(keys_com):
        raise SystemExit(f"{keys_com}: no keys_com tool (build the keys_com target, or pass --keys-com)")

    work = tempfile.mkdtemp(prefix="dos_decode_bench.")
    try:
        with open(os.path.join(work, "dosbox.conf"), "w") as f:
            f.write(CONF)
        subprocess.run([keys_com, os.path.join(work, "KEYS.COM")] + KEYS, check=True)
        images = {"plain": args.plain_exe, "lean": args.lean_exe}

        def build(kind, files, image):
            """An installer of files, (name, bytes) pairs, on the image."""
            src = os.path.join(work, "src", kind)
            shutil.rmtree(src, ignore_errors=True)
            os.makedirs(src)
            paths = []
            for name, data in files:
                paths.append(os.path.join(src, name))
                with open(paths[-1], "wb") as f:
                    f.write(data)
            out = os.path.join(work, f"{kind[:3]}_{image[:3]}.exe".upper())
            subprocess.run([args.dosfx, "build", "-q", "--force", "--stub", images[image], "-o", out] + paths,
                           check=True)
            return out

        if not args.no_per_byte:
            empty = {image: best_time(work, build("empty", [("EMPTY.DAT", b"")], image), args.runs)
                     for image in images}
            print(f"empty installer: plain {empty['plain']:.3f} s, lean {empty['lean']:.3f} s "
                  f"(best of {args.runs}); instructions per decoded byte:")
            print(f"{'kind':8} {'plain':>8} {'lean':>8} {'lean/plain':>11}")
            for kind in args.kinds:
                data = KINDS[kind]()
                figures = {}
                for image in images:
                    files = [("DATA.BIN", data)]
                    t = best_time(work, build(kind, files, image), args.runs, files)
                    figures[image] = (t - empty[image]) * 1000 * CYCLES_PER_MS / len(data)
                print(f"{kind:8} {figures['plain']:8.1f} {figures['lean']:8.1f} "
                      f"{figures['lean'] / figures['plain']:11.2f}")
                sys.stdout.flush()

        n, size = args.files, args.file_size
        print(f"instructions per file ({n:,} files of {size:,} bytes against one of {n * size:,}); "
              f"decoder = the kind's figure less the empty files', what a file's data costs beyond the "
              f"installer's own work; the goal is {PER_FILE_GOAL:,} for INSTALL.EXE (lean):")
        print(f"{'kind':8} {'plain':>9} {'lean':>9} {'lean/plain':>11} {'lean goal':>10} "
              f"{'decoder':>9} {'decoder goal':>13}")
        empty_lean = None
        for kind in ["empty"] + args.kinds:
            data = bytes(n * size) if kind == "empty" else KINDS[kind]()[:n * size]
            piece = 0 if kind == "empty" else size
            many = [(f"F{k:05}.DAT", data[k * piece:(k + 1) * piece]) for k in range(n)]
            one = [("ALL.DAT", data[:n * piece])]
            figures = {}
            for image in images:
                t_many = best_time(work, build(kind, many, image), args.runs, many)
                t_one = best_time(work, build(kind, one, image), args.runs, one)
                figures[image] = (t_many - t_one) * 1000 * CYCLES_PER_MS / (n - 1)
            line = (f"{kind:8} {figures['plain']:9,.0f} {figures['lean']:9,.0f} "
                    f"{figures['lean'] / figures['plain']:11.2f}")
            if kind == "empty":
                empty_lean = figures["lean"]
            else:
                decoder = figures["lean"] - empty_lean
                line += f" {goal_mark(figures['lean']):>10} {decoder:9,.0f} {goal_mark(decoder):>13}"
            print(line)
            sys.stdout.flush()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
