#!/usr/bin/python3
"""Exact 16-bit instruction counts of INSTALL.EXE's work per file, by
function, with DOS faked in Python (python3-unicorn).

    tools/bench/dos_instruction_profile.py DOSFX INSTALL_EXE INSTALL_ELF [--files N]
                                           [--file-size B] [--kinds ...] [--top K]

INSTALL_ELF is the linked program before objcopy (platform/dos/install/
install.elf in the build folder), for the functions' names.  For each
kind (empty files, C header text, random bytes) dosfx build packs N files
of B bytes and one file of the same N x B bytes; each installer runs to its
end in unicorn's 16-bit mode, its keys answered with Enter, INT 21h served
from memory (a file system of the installer itself and what it writes),
INT 10h and INT 16h answered as a colour text screen would.  The figure is

    (instructions of the N files - instructions of the one) / (N - 1)

per file, in all and for each function that takes at least 20 of them.  A
rep step counts as one instruction, as DOSBox counts it.  Unlike
dos_decode_bench.py, nothing of DOS's own work is counted (DOSBox adds
some 20 to 50 instructions for each DOS call), and the counts are exact
rather than timed.
"""
import argparse
import bisect
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

from unicorn import UC_ARCH_X86, UC_HOOK_CODE, UC_HOOK_INTR, UC_MODE_16, Uc
from unicorn.x86_const import (UC_X86_REG_AX, UC_X86_REG_BX, UC_X86_REG_CS, UC_X86_REG_CX, UC_X86_REG_DS,
                               UC_X86_REG_DX, UC_X86_REG_EFLAGS, UC_X86_REG_EIP, UC_X86_REG_ES, UC_X86_REG_ESP,
                               UC_X86_REG_SI, UC_X86_REG_SS)

PSP = 0x1000
ENVIRONMENT = 0x0F00
OWN_PATH = "C:\\INSTALL.EXE"


def functions_of(elf):
    symbols = []
    out = subprocess.run(["nm", "-n", "-C", elf], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in "tTW":
            symbols.append((int(parts[0], 16), parts[2]))
    return symbols


def run(installer, symbols):
    """(instructions in all, per function, files written) of one run."""
    data = open(installer, "rb").read()
    header = struct.unpack_from("<14H", data, 0)
    last_page, pages, header_paragraphs = header[1], header[2], header[4]
    ss, sp, ip, cs = header[7], header[8], header[10], header[11]
    image_end = (pages - 1) * 512 + (last_page or 512)
    load = PSP + 0x10
    mu = Uc(UC_ARCH_X86, UC_MODE_16)
    mu.mem_map(0, 0x110000)
    mu.mem_write(load * 16, data[header_paragraphs * 16:image_end])
    mu.mem_write(ENVIRONMENT * 16, b"PATH=C:\\\0\0\x01\0" + OWN_PATH.encode() + b"\0")
    mu.mem_write(PSP * 16, b"\xCD\x20")
    mu.mem_write(PSP * 16 + 2, struct.pack("<H", 0x9FFF))
    mu.mem_write(PSP * 16 + 0x2C, struct.pack("<H", ENVIRONMENT))
    mu.mem_write(PSP * 16 + 0x80, b"\x00\x0D")
    mu.mem_write(0x449, b"\x03")  # BIOS: video mode 3, 80 columns, 25 rows
    mu.mem_write(0x44A, struct.pack("<H", 80))
    mu.mem_write(0x484, b"\x18")
    for register in (UC_X86_REG_DS, UC_X86_REG_ES):
        mu.reg_write(register, PSP)
    mu.reg_write(UC_X86_REG_SS, load + ss)
    mu.reg_write(UC_X86_REG_ESP, sp)
    mu.reg_write(UC_X86_REG_CS, load + cs)
    mu.reg_write(UC_X86_REG_EIP, ip)
    code = (load + cs) * 16
    starts = [address for address, _ in symbols]
    counts = {}
    files = {}
    handles = {}
    blocks = [0x8000]

    def on_code(uc, address, size, user):
        counts[address] = counts.get(address, 0) + 1

    def carry(uc, on):
        flags = uc.reg_read(UC_X86_REG_EFLAGS)
        uc.reg_write(UC_X86_REG_EFLAGS, flags | 1 if on else flags & ~1)

    def path_at(uc, offset):
        raw = uc.mem_read(uc.reg_read(UC_X86_REG_DS) * 16 + offset, 128)
        return bytes(raw[:raw.index(0)]).decode("latin-1").upper()

    def on_interrupt(uc, number, user):
        ax, bx, cx, dx = (uc.reg_read(r) for r in (UC_X86_REG_AX, UC_X86_REG_BX, UC_X86_REG_CX, UC_X86_REG_DX))
        ah, al = ax >> 8, ax & 0xFF
        put = uc.reg_write
        if number == 0x10:
            if ah == 0x0F:
                put(UC_X86_REG_AX, 0x5003)
                put(UC_X86_REG_BX, 0)
            elif ah == 0x03:
                put(UC_X86_REG_CX, 0x0607)
                put(UC_X86_REG_DX, 0)
            return
        if number == 0x16:
            if ah in (0x00, 0x10):
                put(UC_X86_REG_AX, 0x1C0D)  # Enter
            elif ah in (0x01, 0x11):
                put(UC_X86_REG_EFLAGS, uc.reg_read(UC_X86_REG_EFLAGS) | 0x40)  # nothing typed ahead
            return
        if number != 0x21:
            return
        buffer = uc.reg_read(UC_X86_REG_DS) * 16 + dx
        if ah == 0x4C:
            uc.emu_stop()
        elif ah == 0x0E:
            put(UC_X86_REG_AX, (ax & 0xFF00) | 26)
        elif ah == 0x19:
            put(UC_X86_REG_AX, (ax & 0xFF00) | 2)
        elif ah == 0x30:
            put(UC_X86_REG_AX, 0x0005)
        elif ah == 0x35:
            put(UC_X86_REG_BX, 0)
            uc.reg_write(UC_X86_REG_ES, 0)
        elif ah == 0x36:  # 16 KB clusters, plenty free
            put(UC_X86_REG_AX, 32)
            put(UC_X86_REG_BX, 30000)
            put(UC_X86_REG_CX, 512)
            put(UC_X86_REG_DX, 60000)
        elif ah == 0x47:
            uc.mem_write(uc.reg_read(UC_X86_REG_DS) * 16 + uc.reg_read(UC_X86_REG_SI), b"\0")
            carry(uc, False)
        elif ah == 0x48:
            put(UC_X86_REG_AX, blocks[0])
            blocks[0] += bx
            carry(uc, False)
        elif ah == 0x71:  # no long file names
            put(UC_X86_REG_AX, 0x7100)
            carry(uc, True)
        elif ah == 0x43:
            path = path_at(uc, dx)
            if path in files:
                put(UC_X86_REG_CX, 0x20)
                carry(uc, False)
            elif path.endswith(":") or path.endswith(":\\") or path.endswith("PV-LITE"):
                put(UC_X86_REG_CX, 0x10)
                carry(uc, False)
            else:
                put(UC_X86_REG_AX, 2)
                carry(uc, True)
        elif ah in (0x3C, 0x3D):
            path = path_at(uc, dx)
            if path == OWN_PATH:
                files[path] = bytearray(data)
            if ah == 0x3C:
                files[path] = bytearray()
            if path not in files:
                put(UC_X86_REG_AX, 2)
                carry(uc, True)
                return
            handle = 5
            while handle in handles:
                handle += 1
            handles[handle] = [path, 0]
            put(UC_X86_REG_AX, handle)
            carry(uc, False)
        elif ah == 0x3E:
            handles.pop(bx, None)
            carry(uc, False)
        elif ah == 0x3F:
            path, position = handles[bx]
            piece = bytes(files[path][position:position + cx])
            uc.mem_write(buffer, piece)
            handles[bx][1] += len(piece)
            put(UC_X86_REG_AX, len(piece))
            carry(uc, False)
        elif ah == 0x40:
            if bx in handles:
                path, position = handles[bx]
                files[path][position:position + cx] = bytes(uc.mem_read(buffer, cx))
                handles[bx][1] += cx
            put(UC_X86_REG_AX, cx)
            carry(uc, False)
        elif ah == 0x42:
            path, position = handles[bx]
            offset = (cx << 16) | dx
            offset -= (offset >> 31) << 32
            handles[bx][1] = [0, position, len(files[path])][al] + offset
            put(UC_X86_REG_AX, handles[bx][1] & 0xFFFF)
            put(UC_X86_REG_DX, handles[bx][1] >> 16)
            carry(uc, False)
        elif ah in (0x39, 0x3B, 0x41, 0x49, 0x4A, 0x56, 0x57):
            carry(uc, False)
        # 02h (a character out), 25h (a vector), 33h (the break flag): nothing to do

    mu.hook_add(UC_HOOK_CODE, on_code)
    mu.hook_add(UC_HOOK_INTR, on_interrupt)
    mu.emu_start(code + ip, 0xFFFFFFFF)
    by_function = {}
    for address, n in counts.items():
        i = bisect.bisect_right(starts, address - code) - 1
        name = symbols[i][1] if i >= 0 else "?"
        by_function[name] = by_function.get(name, 0) + n
    written = {path: bytes(content) for path, content in files.items() if path != OWN_PATH}
    return sum(counts.values()), by_function, written


def header_text(size):
    data = bytearray()
    for root, _, names in sorted(os.walk("/usr/include")):
        for name in sorted(names):
            if name.endswith(".h"):
                data += open(os.path.join(root, name), "rb").read()
            if len(data) >= size:
                return bytes(data[:size])
    raise SystemExit("not enough C header text in /usr/include")


def random_bytes(size):
    rng = random.Random(12)
    return bytes(rng.getrandbits(8) for _ in range(size))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("dosfx")
    parser.add_argument("installer")
    parser.add_argument("elf")
    parser.add_argument("--files", type=int, default=100)
    parser.add_argument("--file-size", type=int, default=100)
    parser.add_argument("--kinds", nargs="*", default=["empty", "text", "random"])
    parser.add_argument("--top", type=int, default=25)
    args = parser.parse_args()
    n, size = args.files, args.file_size
    symbols = functions_of(args.elf)
    work = tempfile.mkdtemp(prefix="dos_instruction_profile.")
    try:
        for kind in args.kinds:
            data = {"empty": lambda k: b"", "text": header_text, "random": random_bytes}[kind](n * size)
            piece = 0 if kind == "empty" else size
            runs = []
            for files in ([(f"F{k:05}.DAT", data[k * piece:(k + 1) * piece]) for k in range(n)],
                          [("ALL.DAT", data[:n * piece])]):
                src = os.path.join(work, f"src{len(files)}")
                shutil.rmtree(src, ignore_errors=True)
                os.makedirs(src)
                for name, content in files:
                    open(os.path.join(src, name), "wb").write(content)
                out = os.path.join(work, "SETUP.EXE")
                subprocess.run([args.dosfx, "build", "-q", "--force", "--stub", args.installer, "-o", out] +
                               [os.path.join(src, name) for name, _ in files], check=True)
                total, by_function, written = run(out, symbols)
                for name, content in files:
                    if written.get("C:\\PV-LITE\\" + name) != content:
                        raise SystemExit(f"{kind}: {name} was not installed intact")
                runs.append((total, by_function))
            (many, many_functions), (one, one_functions) = runs
            print(f"{kind}: {(many - one) / (n - 1):,.0f} instructions per file "
                  f"({n:,} files of {piece:,} bytes against one of {n * piece:,})")
            rows = sorted(((many_functions.get(f, 0) - one_functions.get(f, 0)) / (n - 1), f)
                          for f in set(many_functions) | set(one_functions))
            for figure, name in reversed(rows[-args.top:]):
                if figure >= 20:
                    print(f"  {figure:9,.0f}  {name}")
            sys.stdout.flush()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
