#!/usr/bin/env python3
"""kn_recover end to end: real JPEG, PNG and GIF files placed at known offsets of an image come
back byte-exact in the output folder, named by offset and extension, one TSV line each; office
documents that the scan finds as ZIP archives under their own extension and type; the same
through a read-only loop device (when the machine allows losetup), with the image unchanged; a
folder on the scanned block device (a mounted loop device) is refused before anything is read.

With the FUSE file system of the read-cache tests (third argument), an image whose reads fail
with EIO on one sector, 16 sectors or a 4 MiB area, read through a read-only loop device and as
an image file: the bad blocks are counted once and listed, only the files on them are lost, the
rest comes back byte-exact, and each bad sector is read a bounded number of times.

usage: kn_recover_test.py KN_RECOVER REPOSITORY_ROOT [BAD_SECTOR_FS]
"""
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile

kn_recover, root = sys.argv[1], sys.argv[2]
bad_sector_fs = sys.argv[3] if len(sys.argv) > 3 else ""
SAMPLES = [
    ("contentrecognition/tests/data/jfif_cjpeg_160x120.jpg", "jpg", "JFIF JPEG"),
    ("contentrecognition/tests/data/exif_first_160x120.jpg", "jpg", "Exif JPEG"),
    ("contentrecognition/tests/data/generic_im_cmyk_96x64.jpg", "jpg", "Generic JPEG"),
    ("contentrecognition/tests/data/jfif_restart_120x90.jpg", "jpg", "JFIF JPEG"),
    ("fileinf/tests/data/png_rgb8_64x48.png", "png", "Portable Network Graphics"),
    ("fileinf/tests/data/png_pal_32x24.png", "png", "Portable Network Graphics"),
    ("fileinf/tests/data/png_gray1_33x17.png", "png", "Portable Network Graphics"),
    ("fileinf/tests/data/gif89_64x48.gif", "gif", "Graphics Interchange Format"),
    ("fileinf/tests/data/gif87_30x20.gif", "gif", "Graphics Interchange Format"),
    ("contentrecognition/tests/data/exif_thumbnail_160x120.jpg", "jpg", "Exif JPEG"),
    ("contentrecognition/tests/data/jfif_im_gradient_200x150.jpg", "jpg", "JFIF JPEG"),
]
# The lines name a type by its description, as people know it.
OFFICE_TYPES = {"docx": "Microsoft Word Document (Open XML)", "pptx": "Microsoft PowerPoint Presentation (Open XML)",
                "xlsx": "Microsoft Excel Workbook (Open XML)", "odt": "OpenDocument Text",
                "ods": "OpenDocument Spreadsheet", "odp": "OpenDocument Presentation"}
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def sha(data):
    return hashlib.sha256(data).hexdigest()


def make_image(path, samples=None):
    samples = samples or SAMPLES
    rng = random.Random(7)
    image = bytearray()
    placed = {}
    image += bytes(4 * 512)
    for name, extension, type_name in samples:
        data = open(os.path.join(root, name), "rb").read()
        placed[len(image)] = (data, extension, type_name)
        image += data
        image += bytes(-len(image) % 512)
        for _ in range(rng.randint(3, 9)):  # foreign blocks that start with no header
            image += b"Z" + bytes(rng.getrandbits(8) for _ in range(511))
    image += bytes(64 * 512)
    with open(path, "wb") as out:
        out.write(image)
    return placed


def run(source, folder, *options):
    result = subprocess.run([kn_recover, *options, source, folder], capture_output=True)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


def check_recovered(placed, folder, code, stdout, stderr, label):
    check(code == 0, f"{label}: exit status {code}")
    lines = [line.split("\t") for line in stdout.splitlines()]
    check(len(lines) == len(placed), f"{label}: {len(lines)} TSV lines for {len(placed)} files")
    by_offset = {int(fields[0]): fields for fields in lines}
    for offset, (data, extension, type_name) in placed.items():
        fields = by_offset.get(offset)
        check(fields is not None, f"{label}: no line for offset {offset}")
        if fields is None:
            continue
        name = "%016X.%s" % (offset, extension)
        # Whether a file found by its content was deleted no scan can know: the field is empty.
        check(fields[1] == str(len(data)) and fields[2] == type_name and fields[3] == "completed"
              and fields[4] == "" and fields[8] == name, f"{label}: line {fields}")
        saved = os.path.join(folder, name)
        check(os.path.isfile(saved) and sha(open(saved, "rb").read()) == sha(data),
              f"{label}: {name} is not byte-exact")
    check(sorted(os.listdir(folder)) == sorted("%016X.%s" % (o, p[1]) for o, p in placed.items()),
          f"{label}: the folder holds other files: {sorted(os.listdir(folder))}")


def check_office_documents(work):
    """Office documents of every layout (fileinf/tests/data/make_office_layouts.py: the
    OpenDocument media type deflated, late or streamed, Office Open XML parts in another order,
    documents packed again by zip) and as LibreOffice, pandoc and openpyxl wrote them, laid one
    after another like files on a card: the scan finds each as a ZIP archive, and each is saved
    byte-exact under its own extension and type, as the program names it."""
    data = os.path.join(root, "fileinf/tests/data")
    names = sorted(n for n in os.listdir(data) if n.startswith("office_") and not n.endswith(".txt"))
    names += ["zip_libreoffice.odt", "zip_libreoffice.ods", "zip_libreoffice.odp", "zip_python.odt",
              "zip_pandoc.docx", "zip_pandoc.pptx", "zip_openpyxl.xlsx"]
    samples = [("fileinf/tests/data/" + n, n.rsplit(".", 1)[1], OFFICE_TYPES[n.rsplit(".", 1)[1]]) for n in names]
    image = os.path.join(work, "documents.img")
    placed = make_image(image, samples)
    for writers in ("3", "1"):
        folder = os.path.join(work, "documents-" + writers)
        os.mkdir(folder)
        result = subprocess.run([kn_recover, "--mode", "content", "--writers", writers, image, folder],
                                capture_output=True)
        check_recovered(placed, folder, result.returncode, result.stdout.decode(), result.stderr.decode(),
                        f"office documents, {writers} writers")


def check_saved_files_belong_to_user(image, work):
    """Run as root through pkexec or sudo (PKEXEC_UID, SUDO_UID set to an unprivileged user),
    the saved files and folders belong to that user, with the ordinary modes under the umask."""
    if os.geteuid() != 0:
        print("skipped the saved files' owner: needs root")
        return
    for variable, umask in (("PKEXEC_UID", 0o022), ("SUDO_UID", 0o027)):
        label = f"{variable}, umask {umask:03o}"
        folder = os.path.join(work, "owned-" + variable)
        os.mkdir(folder)
        env = dict(os.environ, **{variable: "65534"})
        env.pop("SUDO_GID", None)
        result = subprocess.run([kn_recover, "--mode", "fs", image, folder], capture_output=True, env=env,
                                preexec_fn=lambda: os.umask(umask))
        check(result.returncode == 0, f"{label}: exit status {result.returncode}")
        entries = 0
        for base, folders, names in os.walk(folder):
            for name, is_folder in [(n, True) for n in folders] + [(n, False) for n in names]:
                entries += 1
                status = os.lstat(os.path.join(base, name))
                mode = (0o777 if is_folder else 0o666) & ~umask
                check(status.st_uid == 65534 and (status.st_mode & 0o7777) == mode,
                      f"{label}: {name} is {status.st_uid}, {status.st_mode & 0o7777:04o}, not 65534, {mode:04o}")
        check(entries >= 4, f"{label}: only {entries} entries saved")


def check_file_system_mode(work):
    """A FAT16 volume filled by mtools, one file deleted: fs mode saves every present file
    byte-exact under its name and folder; undelete mode only the deleted one."""
    if not shutil.which("mkfs.vfat") or not shutil.which("mcopy"):
        print("SKIPPED: the file-system part needs mkfs.vfat and mtools")
        return
    image = os.path.join(work, "fat16.img")
    subprocess.run(["mkfs.vfat", "-C", "-F", "16", "-n", "CARD", image, "16384"], check=True, capture_output=True)
    rng = random.Random(11)
    files = {"IMG_0001.JPG": 5000, "Long name photo.jpg": 70000, "DCIM/CLIP.MP4": 200000, "gone.txt": 3000}
    contents = {}
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    subprocess.run(["mmd", "-i", image, "::DCIM"], check=True, env=env)
    for name, size in files.items():
        # A note holds text: a deleted one whose bytes are not is no longer its own.
        data = bytes(rng.choice(b"abcdefgh \n") if name.endswith(".txt") else rng.getrandbits(8) for _ in range(size))
        contents[name] = data
        source = os.path.join(work, "source.bin")
        with open(source, "wb") as out:
            out.write(data)
        subprocess.run(["mcopy", "-i", image, source, "::" + name], check=True, env=env)
    subprocess.run(["mdel", "-i", image, "::gone.txt"], check=True, env=env)
    before = sha(open(image, "rb").read())

    folder = os.path.join(work, "fs")
    os.mkdir(folder)
    code, stdout, stderr = run(image, folder, "--mode", "fs")
    check(code == 0, f"fs mode: exit status {code}: {stderr[-300:]}")
    saved = {}
    for base, _, names in os.walk(folder):
        for name in names:
            saved[os.path.relpath(os.path.join(base, name), folder)] = open(os.path.join(base, name), "rb").read()
    by_content = {sha(data): name for name, data in saved.items()}
    for name in ("IMG_0001.JPG", "Long name photo.jpg", "DCIM/CLIP.MP4"):
        check(sha(contents[name]) in by_content, f"fs mode: {name} is not saved byte-exact ({sorted(saved)})")
        check(by_content.get(sha(contents[name])) == name,
              f"fs mode: {name} saved as {by_content.get(sha(contents[name]))}")

    check_saved_files_belong_to_user(image, work)

    folder = os.path.join(work, "undelete")
    os.mkdir(folder)
    code, stdout, stderr = run(image, folder, "--mode", "undelete")
    check(code == 0, f"undelete mode: exit status {code}: {stderr[-300:]}")
    saved = []
    for base, _, names in os.walk(folder):
        saved += [open(os.path.join(base, name), "rb").read() for name in names]
    check([sha(data) for data in saved] == [sha(contents["gone.txt"])],
          f"undelete mode: {len(saved)} files instead of the deleted one, byte-exact")
    check(sha(open(image, "rb").read()) == before, "fs mode changed the image")


def check_bad_sectors(label, faulty, placed, bad_begin, bad_length, through_loop):
    """Serves faulty through the FUSE file system with [bad_begin, bad_begin + bad_length)
    unreadable and saves it: the files off the range byte-exact, the one on it not completed,
    the unreadable range listed and counted exactly once, each bad sector read a few times only."""
    work = tempfile.mkdtemp(dir=os.path.dirname(faulty))
    mount_point = os.path.join(work, "fuse")
    os.mkdir(mount_point)
    read_log = os.path.join(work, "reads")
    mounted = subprocess.run([bad_sector_fs, "--read-log", read_log, faulty,
                              f"{bad_begin}-{bad_begin + bad_length}", mount_point], capture_output=True, text=True)
    if mounted.returncode != 0:
        print(f"skipped {label}: the FUSE file system did not mount:", mounted.stderr.strip())
        return
    loop = None
    try:
        source = os.path.join(mount_point, "disk")
        if through_loop:
            attach = subprocess.run(["losetup", "-r", "-f", "--show", source], capture_output=True, text=True)
            if attach.returncode != 0:
                print(f"skipped {label}: losetup -r failed:", attach.stderr.strip())
                return
            loop = source = attach.stdout.strip()
        out = os.path.join(work, "out")
        os.mkdir(out)
        code, stdout, stderr = run(source, out)
        check(code == 0, f"{label}: exit status {code}: {stderr[-300:]}")
        first, count = bad_begin // 512, bad_length // 512
        check(f" {count} bad blocks, " in stderr, f"{label}: not {count} bad blocks counted: {stderr[-400:]}")
        check(f"(first+count): {first}+{count}\n" in stderr, f"{label}: the unreadable range is not listed: {stderr[-300:]}")
        lines = {int(f[0]): f for f in (l.split("\t") for l in stdout.splitlines())}
        for offset, (data, extension, _) in placed.items():
            name = os.path.join(out, "%016X.%s" % (offset, extension))
            if offset < bad_begin + bad_length and offset + len(data) > bad_begin:
                check(not os.path.exists(name) and (offset not in lines or lines[offset][3] != "completed"),
                      f"{label}: the file at {offset} on the bad sectors was saved")
            else:
                check(os.path.isfile(name) and sha(open(name, "rb").read()) == sha(data),
                      f"{label}: {name} is not byte-exact")
        # The chunk's read and the reread block by block: the scan asks for a bad sector twice,
        # however often its chunk is read again (the read-cache tests count the requests). Through
        # a block device's page cache the system adds to the first failing read its read-ahead
        # window in flight, the page waited for and that page's retry, and the device list's
        # file-system probe reads a few places of the disk (0, 1 KiB ... 2 MiB, 4 MiB) as a page
        # and its retry: 4 to 5 reads of a sector when alone. Every other program that looks at
        # new disks meanwhile (another kn_recover's device list) reads those places again: up to
        # 15 seen on a busy machine. After the first failure the device is read past the page
        # cache; a read-ahead that poisons its window costs hundreds.
        most = 64 if through_loop else 2
        reads = {}
        for line in open(read_log):
            offset, size = map(int, line.split())
            for sector in range(offset // 512, (offset + size + 511) // 512):
                if first <= sector < first + count:
                    reads[sector] = reads.get(sector, 0) + 1
        worst = max(reads.values(), default=0)
        check(0 < worst <= most, f"{label}: a bad sector was read {worst} times")
        print(f"{label}: {sum(1 for _ in open(read_log))} failed reads at the device, at most {worst} per bad sector")
    finally:
        if loop:
            subprocess.run(["losetup", "-d", loop])
        # The loop device lets go of the file a moment after it is detached.
        if subprocess.run(["fusermount3", "-u", mount_point], capture_output=True).returncode != 0:
            subprocess.run(["umount", "-l", mount_point])
        shutil.rmtree(work, ignore_errors=True)


with tempfile.TemporaryDirectory() as work:
    image = os.path.join(work, "pictures.img")
    placed = make_image(image)
    before = sha(open(image, "rb").read())

    folder = os.path.join(work, "out")
    os.mkdir(folder)
    outcome = run(image, folder)
    check_recovered(placed, folder, *outcome, "image")
    check(f"reading {image}, an image file of" in outcome[2], f"image: {outcome[2][:300]}")

    # A second run into the same folder: names clash, nothing is overwritten.
    code, stdout, _ = run(image, folder)
    check(code == 0 and len(os.listdir(folder)) == 2 * len(placed), "second run beside the first")
    check(sha(open(image, "rb").read()) == before, "the image changed")

    # A FOLDER not there yet is made, as the program's save makes its own; a file is no folder.
    missing = os.path.join(work, "missing", "below")
    code, _, _ = run(image, missing)
    check(code == 0 and len(os.listdir(missing)) == len(placed), "a missing folder is made")
    code, _, stderr = run(image, image)
    check(code == 30 and "is no folder" in stderr, f"a file as FOLDER: exit {code}")
    check_file_system_mode(work)
    check_office_documents(work)

    # Through a read-only loop device, where the machine allows it.
    attach = subprocess.run(["losetup", "-r", "-f", "--show", image], capture_output=True, text=True)
    if attach.returncode == 0:
        loop = attach.stdout.strip()
        try:
            loop_folder = os.path.join(work, "loop_out")
            os.mkdir(loop_folder)
            outcome = run(loop, loop_folder)
            check_recovered(placed, loop_folder, *outcome, "loop device")
            # Read as the disk the device list shows, not as an image file.
            check(f"reading {loop}, a disk of" in outcome[2], f"loop device: {outcome[2][:300]}")
        finally:
            subprocess.run(["losetup", "-d", loop])
        check(sha(open(image, "rb").read()) == before, "the image changed through the loop device")
    else:
        print("skipped the loop device: losetup -r failed:", attach.stderr.strip())

    # A folder on the block device being scanned is refused before anything is read: an ext2
    # volume on a loop device, mounted, with the folder inside it.
    volume = os.path.join(work, "volume.img")
    with open(volume, "wb") as out:
        out.truncate(8 << 20)
    mount_point = os.path.join(work, "mnt")
    os.mkdir(mount_point)
    made = subprocess.run(["mkfs.ext2", "-q", volume], capture_output=True).returncode == 0
    attach = subprocess.run(["losetup", "-f", "--show", volume], capture_output=True, text=True) if made else None
    if attach and attach.returncode == 0:
        loop = attach.stdout.strip()
        try:
            if subprocess.run(["mount", loop, mount_point], capture_output=True).returncode == 0:
                try:
                    refused = os.path.join(mount_point, "out")
                    os.mkdir(refused)
                    code, stdout, stderr = run(loop, refused)
                    check(code == 17 and "lies on the device being scanned" in stderr and not os.listdir(refused),
                          f"a folder on the scanned device: exit {code}, {stderr.strip()}")
                    # The image file itself as SOURCE: the folder lies in it, through the loop.
                    code, stdout, stderr = run(volume, refused)
                    check(code == 17 and "lies on the device being scanned" in stderr and not os.listdir(refused),
                          f"a folder inside the scanned image file: exit {code}, {stderr.strip()}")
                finally:
                    # Beside other tests another process may hold it for a moment ("target is busy").
                    if subprocess.run(["umount", mount_point], capture_output=True).returncode != 0:
                        subprocess.run(["umount", "-l", mount_point])
            else:
                print("skipped the refusal on the scanned device: mount failed")
        finally:
            subprocess.run(["losetup", "-d", loop])
    else:
        print("skipped the refusal on the scanned device: no loop device for an ext2 volume")

    # Unreadable sectors: one sector, 16 sectors and a 4 MiB area, through a read-only loop
    # device (the kernel's read-ahead on) and read as an image file. Only PNGs here: a JPEG beside
    # an unreadable block is lost today (the content scan's search skips the whole chunk), which
    # this test does not measure.
    if bad_sector_fs and os.path.exists(bad_sector_fs):
        pngs = [s for s in SAMPLES if s[1] == "png"] * 4
        faulty = os.path.join(work, "faulty.img")
        placed = make_image(faulty, pngs)
        # The files 2 MiB in, past what the device list reads of a disk's start to identify it
        # (through the page cache, outside the scan), and room for the 4 MiB area after them.
        lead = 2 << 20
        content = open(faulty, "rb").read()
        with open(faulty, "wb") as out:
            out.write(bytes(lead) + content + bytes(6 << 20))
        placed = {offset + lead: entry for offset, entry in placed.items()}
        offsets = sorted(placed)
        lost = offsets[5]
        for case, length in (("one sector", 512), ("16 sectors", 16 * 512), ("4 MiB area", 4 << 20)):
            for route in ("loop device", "image file"):
                label = f"bad sectors, {case}, {route}"
                check_bad_sectors(label, faulty, placed, lost, length, route == "loop device")
    else:
        print("skipped the bad sectors: no FUSE file system built")

if failures:
    sys.exit(1)
print("kn_recover: ok")
