#!/usr/bin/env python3
"""Runs a command inside an emulated x86-64 PC that boots Debian's own kernel,
in the same working directory and environment, and passes on its standard
output, standard error and exit status.

usage: emulated_pc.py --cache DIR [--cpu MODEL] [--keep DIR]... -- COMMAND [ARG...]
       emulated_pc.py --cache DIR --missing

Some kernels refuse every 32-bit x86 executable; the kernel inside the PC runs
them, and so wine32. The PC sees this machine's whole file system read-only,
with a throw-away layer in memory on top, so that programs can write; what the
command writes under a --keep folder reaches this machine. The command gets no
standard input; its standard output and standard error come out as they grow,
read five times a second from files that it writes in a shared folder.

--cache DIR holds the kernel and the initial file system, made on first use:
the kernel package that linux-image-amd64 depends on (fetched with apt-get
download, unpacked, never installed), busybox-static and the modules for the
shared folders. --cpu names the processor model (default max). --missing
prints in one line what this machine lacks for the PC, if anything, and exits
with 1 if it lacks something.
"""

import argparse
import fcntl
import os
import re
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

QEMU = "qemu-system-x86_64"
BUSYBOX = "/bin/busybox"
# The modules behind the shared folders, with whatever they depend on.
MODULES = ["virtio_pci", "9pnet_virtio", "9p", "overlay"]
# SMAP and PKU off: with them, the emulator faults on the return to 32-bit user
# code, and the guest kernel oopses as soon as wine starts.
CPU_FLAGS = ",-smap,-pku"

INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for module in /modules/*.ko; do insmod "$module"; done
mkdir -p /exchange /host /layer /root
share() {  # tag, mount point, options; the shares may take a moment to appear
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000,$3 "$1" "$2" 2>/dev/null && return
        sleep 0.2
    done
    echo "cannot mount the shared folder $1" >&2
    poweroff -f
}
share exchange /exchange rw
share host /host ro,cache=loose
mount -t tmpfs layer /layer
mkdir -p /layer/upper /layer/work
# /tmp stays this machine's, as the command's folder may lie there: the layer
# in memory already keeps what the command writes from reaching it.
mount -t overlay overlay -o lowerdir=/host,upperdir=/layer/upper,workdir=/layer/work /root
mount -t proc proc /root/proc
mount -t sysfs sys /root/sys
mount -t devtmpfs dev /root/dev
mkdir -p /root/dev/pts /root/dev/shm
mount -t devpts devpts /root/dev/pts
mount -t tmpfs shm /root/dev/shm
while read -r tag path; do
    mkdir -p "/root$path" && share "$tag" "/root$path" rw
done < /exchange/kept
chroot /root /bin/sh -c "$(cat /exchange/command)" </dev/null >/exchange/stdout 2>/exchange/stderr
echo $? >/exchange/status
sync
poweroff -f
"""


def missing_tools():
    """What this machine lacks to run the PC, as a sentence, or None."""
    lacking = [f"{QEMU} (Debian: qemu-system-x86)"] if not shutil.which(QEMU) else []
    if not is_static_executable(BUSYBOX):
        lacking.append(f"a static {BUSYBOX} (Debian: busybox-static)")
    for tool in ("apt-get", "apt-cache", "dpkg-deb"):
        if not shutil.which(tool):
            lacking.append(tool)
    return "no emulated PC: this machine lacks " + ", ".join(lacking) if lacking else None


def is_static_executable(path):
    """True for a 64-bit ELF executable with no program interpreter."""
    try:
        with open(path, "rb") as file:
            header = file.read(64)
            if header[:5] != b"\x7fELF\x02":
                return False
            (segments_at,) = struct.unpack_from("<Q", header, 32)
            segment_size, segments = struct.unpack_from("<HH", header, 54)
            file.seek(segments_at)
            table = file.read(segment_size * segments)
    except OSError:
        return False
    PT_INTERP = 3
    return all(struct.unpack_from("<I", table, i * segment_size)[0] != PT_INTERP for i in range(segments))


def kernel_package():
    depends = subprocess.run(["apt-cache", "depends", "linux-image-amd64"], capture_output=True, text=True).stdout
    found = re.search(r"Depends: (linux-image-[0-9][^\s]*)", depends)
    if not found:
        sys.exit("no emulated PC: apt-cache does not know linux-image-amd64; run apt-get update")
    return found.group(1)


def module_dependencies(path):
    with open(path, "rb") as file:
        found = re.search(rb"\0depends=([^\0]*)\0", file.read())
    return [name.decode() for name in found.group(1).split(b",") if name] if found else []


def modules_in_load_order(tree):
    """The .ko files of MODULES and of what they depend on, each after its dependencies."""
    paths = {}
    for folder, _, files in os.walk(tree):
        for name in files:
            if name.endswith(".ko"):
                paths[name[:-3].replace("-", "_")] = os.path.join(folder, name)
    order = []

    def visit(name):
        if name in order:
            return
        if name not in paths:
            sys.exit(f"no emulated PC: the kernel package has no module {name}")
        for dependency in module_dependencies(paths[name]):
            visit(dependency)
        order.append(name)

    for name in MODULES:
        visit(name)
    return [paths[name] for name in order]


def cpio_newc(entries):
    """An uncompressed cpio archive, the format the kernel unpacks as its first
    file system; entries are (name, mode, data) with data None for a folder."""
    out = bytearray()
    for number, (name, mode, data) in enumerate(entries + [("TRAILER!!!", 0, b"")], start=1):
        data = data or b""
        encoded = name.encode() + b"\0"
        fields = [number, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(encoded), 0]
        out += b"070701" + b"".join(b"%08X" % field for field in fields) + encoded
        out += b"\0" * (-len(out) % 4) + data
        out += b"\0" * (-len(out) % 4)
    return bytes(out)


def prepare(cache):
    """Makes the kernel and the initial file system in cache, once."""
    kernel, initrd = os.path.join(cache, "vmlinuz"), os.path.join(cache, "initrd.cpio")
    if os.path.exists(kernel) and os.path.exists(initrd):
        return kernel, initrd
    package = kernel_package()
    with tempfile.TemporaryDirectory(dir=cache) as work:
        subprocess.run(["apt-get", "download", "-q", "-o", "APT::Sandbox::User=root", package], cwd=work,
                       check=True, stdout=subprocess.DEVNULL)
        deb = next(name for name in os.listdir(work) if name.endswith(".deb"))
        tree = os.path.join(work, "tree")
        subprocess.run(["dpkg-deb", "-x", os.path.join(work, deb), tree], check=True)
        boot = os.path.join(tree, "boot")
        vmlinuz = next(name for name in os.listdir(boot) if name.startswith("vmlinuz-"))
        entries = [(folder, 0o40755, None) for folder in ("bin", "dev", "proc", "sys", "modules")]
        with open(BUSYBOX, "rb") as file:
            entries.append(("bin/busybox", 0o100755, file.read()))
        entries.append(("init", 0o100755, INIT.encode()))
        for number, path in enumerate(modules_in_load_order(os.path.join(tree, "lib", "modules"))):
            with open(path, "rb") as file:
                entries.append((f"modules/{number:02d}-{os.path.basename(path)}", 0o100644, file.read()))
        with open(initrd + ".part", "wb") as file:
            file.write(cpio_newc(entries))
        os.replace(os.path.join(boot, vmlinuz), kernel)
        os.replace(initrd + ".part", initrd)
    return kernel, initrd


def command_script(command):
    """The command as a shell script: this folder, this environment."""
    lines = [f"cd {shlex.quote(os.getcwd())} || exit 125"]
    for name, value in os.environ.items():
        if re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name):
            lines.append(f"export {name}={shlex.quote(value)}")
    lines.append(shlex.join(command))
    return "\n".join(lines) + "\n"


class Output:
    """A file that the command inside the PC writes, passed on as it grows."""

    def __init__(self, path, stream):
        self.path, self.stream, self.done = path, stream, 0

    def pass_on(self):
        try:
            with open(self.path, "rb") as file:
                file.seek(self.done)
                data = file.read()
        except OSError:
            return
        self.done += len(data)
        self.stream.write(data)
        self.stream.flush()


def run(cache, kernel, initrd, cpu, kept, command):
    with tempfile.TemporaryDirectory(dir=cache) as exchange:
        with open(os.path.join(exchange, "command"), "w") as file:
            file.write(command_script(command))
        shares = [("host", "/", "on"), ("exchange", exchange, "off")]
        with open(os.path.join(exchange, "kept"), "w") as file:
            for number, folder in enumerate(kept):
                folder = os.path.abspath(folder)
                os.makedirs(folder, exist_ok=True)
                shares.append((f"kept{number}", folder, "off"))
                file.write(f"kept{number} {folder}\n")
        qemu = [QEMU, "-cpu", cpu + CPU_FLAGS, "-smp", "1", "-m", "4G", "-nographic", "-no-reboot", "-nic", "none",
                "-kernel", kernel, "-initrd", initrd, "-append", "console=ttyS0 quiet panic=-1",
                "-serial", "file:" + os.path.join(exchange, "console"), "-monitor", "none"]
        for tag, folder, readonly in shares:
            qemu += ["-virtfs", f"local,path={folder},mount_tag={tag},security_model=none,readonly={readonly},multidevs=remap"]
        outputs = [Output(os.path.join(exchange, "stdout"), sys.stdout.buffer),
                   Output(os.path.join(exchange, "stderr"), sys.stderr.buffer)]
        pc = subprocess.Popen(qemu, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        try:
            while pc.poll() is None:
                time.sleep(0.2)
                for output in outputs:
                    output.pass_on()  # as it comes, so that a hung test shows how far it got
        finally:
            if pc.poll() is None:  # stopped from outside, as by a test's time limit
                pc.kill()
        for output in outputs:
            output.pass_on()
        try:
            with open(os.path.join(exchange, "status")) as file:
                return int(file.read())
        except (OSError, ValueError):
            with open(os.path.join(exchange, "console"), errors="replace") as file:
                console = file.read()
            sys.stderr.write(f"the emulated PC ended before the command did; its console:\n{console[-3000:]}")
            return 1


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))  # so that the PC is stopped too
    args = sys.argv[1:]
    command = []
    if "--" in args:
        split = args.index("--")
        args, command = args[:split], args[split + 1 :]
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--cache", required=True)
    parser.add_argument("--cpu", default="max")
    parser.add_argument("--keep", action="append", default=[])
    parser.add_argument("--missing", action="store_true")
    options = parser.parse_args(args)
    lacking = missing_tools()
    if options.missing:
        if lacking:
            print(lacking)
        sys.exit(1 if lacking else 0)
    if lacking:
        sys.exit(lacking)
    if not command:
        sys.exit(__doc__)
    os.makedirs(options.cache, exist_ok=True)
    with open(os.path.join(options.cache, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)  # tests that start together prepare the cache once
        kernel, initrd = prepare(options.cache)
    sys.exit(run(options.cache, kernel, initrd, options.cpu, options.keep, command))


if __name__ == "__main__":
    main()
