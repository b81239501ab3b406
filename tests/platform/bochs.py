#!/usr/bin/env python3
"""Runs a freestanding 32-bit x86 image on a processor emulated by bochs: no
operating system, no firmware, just a ROM of its own that switches to 32-bit
protected mode and calls the image. Judges the run by what the image reports
on the debug port 0xE9 (lanes_in_32_bit.cpp says what).

usage: bochs.py --cpu MODEL --lanes VARIANT [--time-limit SECONDS] IMAGE

IMAGE is a PE executable linked without relocations at a fixed base above
1 MiB. --lanes names the variant of the lanes that must be chosen on MODEL.
Exits with 0 when the image reports that variant and every case passed, with
77 (skipped) where bochs is not installed, and with 1 otherwise. bochs needs
nothing of this machine's kernel.
"""

import argparse
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

BOCHS = "bochs"
VGA_ROM = "/usr/share/vgabios/vgabios.bin"
SKIP = 77

# 128 KiB of ROM, seen below 1 MiB and below 4 GiB, where the processor starts:
# the image first, the ROM's own code in its last 4 KiB, which the reset
# vector reaches in real mode, in the segment at 0xF0000.
ROM_SIZE = 0x20000
ROM_BASE = 0x100000 - ROM_SIZE
BOOT_AT = ROM_SIZE - 0x1000  # where the ROM's own code lies in it, behind the image it carries
BOOT_SEGMENT = 0xF000
IN_SEGMENT = 0xF0000 - ROM_BASE  # what a place in the ROM less this is in that segment
STACK_TOP = 0x01F00000  # memory is 32 MiB


def pe_image(path):
    """(load address, bytes from there, entry address) of a PE image as loaded
    at its own base: its sections laid out, the zeros behind the last left to
    memory, which starts zeroed."""
    with open(path, "rb") as file:
        data = file.read()
    (pe_at,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe_at : pe_at + 4] != b"PE\0\0":
        sys.exit(f"{path} is not a PE image")
    machine, section_count = struct.unpack_from("<HH", data, pe_at + 4)
    (optional_size,) = struct.unpack_from("<H", data, pe_at + 20)
    optional_at = pe_at + 24
    (magic,) = struct.unpack_from("<H", data, optional_at)
    if machine != 0x14C or magic != 0x10B:
        sys.exit(f"{path} is not a 32-bit x86 image")
    (entry_rva,) = struct.unpack_from("<I", data, optional_at + 16)
    (image_base,) = struct.unpack_from("<I", data, optional_at + 28)
    sections = []
    for i in range(section_count):
        at = optional_at + optional_size + 40 * i
        virtual_size, rva, raw_size, raw_at = struct.unpack_from("<IIII", data, at + 8)
        if raw_size:
            sections.append((rva, data[raw_at : raw_at + min(raw_size, virtual_size or raw_size)]))
    first = min(rva for rva, _ in sections)
    image = bytearray(max(rva + len(raw) for rva, raw in sections) - first)
    for rva, raw in sections:
        image[rva - first : rva - first + len(raw)] = raw
    return image_base + first, bytes(image), image_base + entry_rva


def rom(load_at, image, entry):
    """The ROM: the image at its start, then code that the processor reaches
    from its reset vector: flat 32-bit segments, the image copied to where it
    was linked, SSE and the AVX and AVX-512 state on, the image called, and the
    machine powered off."""
    if len(image) > BOOT_AT:
        sys.exit(f"the image takes {len(image)} bytes; the ROM has room for {BOOT_AT}")
    gdt_at = BOOT_AT + 0x40
    gdt = bytes(8) + bytes.fromhex("FFFF0000009ACF00") + bytes.fromhex("FFFF00000092CF00")  # null, code, data
    gdtr_at = gdt_at + len(gdt)
    gdtr = struct.pack("<HI", len(gdt) - 1, ROM_BASE + gdt_at)
    protected_at = gdtr_at + 8

    real_mode = (
        b"\xFA"                                          # cli
        + b"\x2E\x0F\x01\x16" + struct.pack("<H", gdtr_at - IN_SEGMENT)  # lgdt cs:[gdtr]
        + b"\x0F\x20\xC0"                                # mov eax, cr0
        + b"\x0C\x01"                                    # or al, 1: protection on
        + b"\x0F\x22\xC0"                                # mov cr0, eax
        + b"\x66\xEA" + struct.pack("<IH", ROM_BASE + protected_at, 0x08)  # jmp dword 0x08:protected
    )
    shutdown = b"".join(b"\xB0" + bytes([c]) + b"\xEE" for c in b"Shutdown")  # mov al, c; out dx, al
    protected = (
        b"\x66\xB8\x10\x00"                              # mov ax, 0x10
        + b"\x8E\xD8\x8E\xC0\x8E\xD0\x8E\xE0\x8E\xE8"      # mov ds, es, ss, fs, gs
        + b"\xBC" + struct.pack("<I", STACK_TOP)         # mov esp, top
        + b"\xFC"                                        # cld
        + b"\xDB\xE3"                                    # fninit: x87 exceptions masked, as after reset they are not
        + b"\xBE" + struct.pack("<I", ROM_BASE)          # mov esi, the image in ROM
        + b"\xBF" + struct.pack("<I", load_at)           # mov edi, where it was linked
        + b"\xB9" + struct.pack("<I", (len(image) + 3) // 4)  # mov ecx, its size in double words
        + b"\xF3\xA5"                                    # rep movsd
        + b"\x0F\x20\xE0"                                # mov eax, cr4
        + b"\x0D" + struct.pack("<I", 1 << 9 | 1 << 10 | 1 << 18)  # or eax, OSFXSR | OSXMMEXCPT | OSXSAVE
        + b"\x0F\x22\xE0"                                # mov cr4, eax
        + b"\xB8\x0D\x00\x00\x00\x31\xC9\x0F\xA2"        # mov eax, 0xD; xor ecx, ecx; cpuid: the states offered
        + b"\x25\xE7\x00\x00\x00"                        # and eax, x87 | SSE | AVX | opmask | ZMM
        + b"\x31\xD2\x31\xC9\x0F\x01\xD1"                # xor edx, edx; xor ecx, ecx; xsetbv
        + b"\xB8" + struct.pack("<I", entry) + b"\xFF\xD0"  # mov eax, entry; call eax
        + b"\x66\xBA\x00\x89"                            # mov dx, 0x8900: power off, should it return
        + shutdown
        + b"\xF4\xEB\xFD"                                # hlt; jmp back
    )
    image_rom = bytearray(ROM_SIZE)
    image_rom[: len(image)] = image
    image_rom[BOOT_AT : BOOT_AT + len(real_mode)] = real_mode
    image_rom[gdt_at : gdt_at + len(gdt)] = gdt
    image_rom[gdtr_at : gdtr_at + len(gdtr)] = gdtr
    image_rom[protected_at : protected_at + len(protected)] = protected
    image_rom[ROM_SIZE - 0x10 : ROM_SIZE - 0xB] = b"\xEA" + struct.pack("<HH", BOOT_AT - IN_SEGMENT,
                                                                          BOOT_SEGMENT)  # jmp 0xF000:boot
    return bytes(image_rom)


def configuration(folder, cpu):
    return f"""\
romimage: file={folder}/rom.bin
vgaromimage: file={VGA_ROM}
cpu: model={cpu}, count=1, ips=100000000, reset_on_triple_fault=0
memory: guest=32, host=32
clock: sync=none, time0=utc
display_library: term
port_e9_hack: enabled=1
panic: action=fatal
log: {folder}/bochs.log
"""


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--cpu", required=True)
    parser.add_argument("--lanes", required=True)
    parser.add_argument("--time-limit", type=float, default=300)
    parser.add_argument("image")
    options = parser.parse_args()
    terminal_display = glob.glob("/usr/lib/*/bochs/plugins/libbx_term*")  # display: term, below
    for needed, package in ((shutil.which(BOCHS), "bochs"), (os.path.exists(VGA_ROM), "vgabios"),
                            (terminal_display, "bochs-term")):
        if not needed:
            print(f"bochs is not ready to run here: it needs the Debian package {package}")
            sys.exit(SKIP)

    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "rom.bin"), "wb") as file:
            file.write(rom(*pe_image(options.image)))
        with open(os.path.join(folder, "bochsrc"), "w") as file:
            file.write(configuration(folder, options.cpu))
        with open(os.path.join(folder, "commands"), "w") as file:
            file.write("c\n")  # the built-in debugger: continue at once
        # Line by line, so that a run stopped at its time limit still tells
        # which cases it had begun.
        command = ["stdbuf", "-oL", BOCHS, "-q", "-f", os.path.join(folder, "bochsrc"),
                   "-rc", os.path.join(folder, "commands")]
        # A session of its own: bochs's text display takes no terminal of the
        # caller's. It needs a terminal type, which CI's environment may lack.
        try:
            done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, start_new_session=True,
                                  env=dict(os.environ, TERM="dumb"), timeout=options.time_limit)
            output, stderr, finished = done.stdout, done.stderr, True
        except subprocess.TimeoutExpired as stopped:  # killed: bochs ignores SIGTERM
            output, stderr, finished = stopped.stdout or b"", stopped.stderr or b"", False
        with open(os.path.join(folder, "bochs.log"), errors="replace") as file:
            log = file.read()
    # The guest's lines, among the debugger's own; bochs ends with status 1 at
    # the guest's power-off, so the status says nothing of the run.
    lines = re.findall(r"^(?:begin|chosen|MISMATCH|EXCEPTION|passed|failed) .*$", output.decode(errors="replace"), re.M)
    report = [line for line in lines if not line.startswith("begin ")]
    print("\n".join(report))
    if not finished:
        begun = [line.split()[1] for line in lines if line.startswith("begin ")]
        sys.exit(f"bochs did not finish within {options.time_limit:g} s, in the cases {begun[-1] if begun else '(none)'}")
    verdict = report[-1] if report else ""
    if not verdict.startswith(("passed", "failed", "EXCEPTION")):
        stderr = stderr.decode(errors="replace")
        sys.exit(f"bochs ended before the image did; the end of its errors and its log:\n{stderr[-1500:]}\n{log[-1500:]}")
    if not verdict.startswith("passed"):
        sys.exit(1)  # the lines above name the cases
    chosen = next((line.split()[1] for line in report if line.startswith("chosen ")), None)
    if chosen != options.lanes:
        sys.exit(f"the lanes chosen on {options.cpu} were {chosen}, not {options.lanes}")


if __name__ == "__main__":
    main()
