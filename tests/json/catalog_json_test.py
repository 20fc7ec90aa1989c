#!/usr/bin/env python3
"""The real program's --json documents read by Python's json module.

A YUF disc image and a KOV directory are built byte by byte here; the
documents of YUFCAT (disc and directory) and VERIFY are compared with the
whole expected document, so every field and no other is checked. VERIFY is
run with a standard input that stays open: a repair dialog waiting for a key
would hang it. --map is drawn plain into a pipe and in colour on a terminal
unless NO_COLOR is set.

Usage: catalog_json_test.py PATH-TO-KOV
"""
import json
import os
import pty
import struct
import subprocess
import sys
import tempfile

KOV = os.path.abspath(sys.argv[1])

BIN, BDAT, PROG, SYSTM, ASCII, TEXT, DATA = 0xE971, 0xE961, 0xE950, 0xE942, 0x0001, 0xEA3E, 0xEA0A
JUNE_1988 = bytes([0x88, 0x06, 0x05, 0x14, 0x07, 0x09])
failures = []


def check(what, got, expected):
    if got != expected:
        failures.append(f"{what}:\n  got      {got!r}\n  expected {expected!r}")


def entry(name, type_code, start, length, date=JUNE_1988, implementation=b"  \0\0"):
    name = name.ljust(10, b" ")
    return name + struct.pack(">HII", type_code, start, length) + date + b"\x80\x01" + implementation


END = b" " * 10 + b"\xff\xff" + bytes(20)


def volume(name, dir_length, size, date, entries, total_sectors):
    image = bytearray(total_sectors * 256)
    label = b"\x80\x00" + name + struct.pack(">I", 2) + b"\x10\x00\x00\x00" + struct.pack(">I", dir_length)
    label += b"\x00\x01\x00\x00" + struct.pack(">III", 1, 1, size) + date
    image[0:len(label)] = label
    for slot in range(8 * dir_length):
        image[512 + 32 * slot:512 + 32 * slot + 32] = entries[slot] if slot < len(entries) else END
    return image


def run(args, stdin=subprocess.DEVNULL, env=None):
    return subprocess.run([KOV] + args, stdin=stdin, capture_output=True, timeout=30, env=env)


def name_of(raw, text):
    return {"raw": raw, "text": text}


def item(slot, raw, text, type_code, type_name, records, size, address, start, length, date, dos_name,
         protected=False):
    return {"slot": slot, "name": name_of(raw, text), "type": type_code, "type_name": type_name,
            "purged": type_code == 0, "protected": protected, "records": records, "record_size": size,
            "address": address, "start": start, "length": length, "date": date, "dos_name": dos_name}


def disc_case(root):
    entries = [
        entry(b"ALPHA", BIN, 18, 3),
        entry(b"OLDFILE", 0, 21, 2),
        entry(b"DATA\\\x81", BDAT, 23, 4, implementation=b"PW\x00\x20"),
        entry(b"ODD", 0x1000, 27, 1, date=bytes([0x88, 0x13, 0x05, 0x14, 0x07, 0x09])),
        entry(b"PROG1", PROG, 28, 1, date=bytes([0x03, 0x12, 0x31, 0x23, 0x59, 0x58])),
    ]
    image = volume(b"KOV_A ", 16, 2464, bytes([0x24, 0x01, 0x15, 0x10, 0x20, 0x30]), entries, 2464)
    image[23 * 256 + 8:23 * 256 + 12] = struct.pack(">I", 77)  # the BDAT header's record count
    with open(os.path.join(root, "disc.img"), "wb") as f:
        f.write(image)

    r = run(["--json", "--drive", "A=disc.img", "YUFCAT", "A:"])
    check("disc: exit code and error stream", (r.returncode, r.stderr), (0, b""))
    expected = {
        "source": "disc",
        "drive": "A",
        "label": {"volume_name": name_of("KOV_A ", "KOV_A"), "directory_start": 2, "directory_length": 16,
                  "size": 2464, "date": "2024-01-15T10:20:30"},
        "entries": [
            item(0, "ALPHA     ", "ALPHA", BIN, "BIN", 3, 256, 18, 18, 3, "1988-06-05T14:07:09", "ALPHA"),
            item(1, "OLDFILE   ", "OLDFILE", 0, "NULL", 2, 256, 21, 21, 2, "1988-06-05T14:07:09", None),
            item(2, "DATA\\\\\\x81    ", "DATA\\\u00fc", BDAT, "BDAT", 77, 64, 24, 23, 4, "1988-06-05T14:07:09",
                 "DATA__", protected=True),
            item(3, "ODD       ", "ODD", 0x1000, None, 1, 256, 27, 27, 1, None, "ODD"),
            item(4, "PROG1     ", "PROG1", PROG, "PROG", 1, 256, 28, 28, 1, "2003-12-31T23:59:58", "PROG1"),
        ],
    }
    check("disc document", json.loads(r.stdout), expected)

    # The map: plain into a pipe, coloured on a terminal unless NO_COLOR is set.
    r = run(["--map", "--drive", "A=disc.img", "YUFCAT", "A:"])
    out = r.stdout.decode("latin-1")
    check("map: exit code", r.returncode, 0)
    check("map: second row", "    16    0    1  ==AAA--BBBBCD...\n" in out, True)
    check("map: no colour into a pipe", "\x1b" in out, False)
    check("map: figures", out.endswith("Sectors: 27 used, 2435 free (largest free run 2435), 2 purged, "
                                       "0 unreadable.\n"), True)
    for no_color, coloured in (("", True), ("1", False)):
        env = dict(os.environ, NO_COLOR=no_color)
        master, slave = pty.openpty()
        p = subprocess.Popen([KOV, "--map", "--drive", "A=disc.img", "YUFCAT", "A:"], stdin=subprocess.DEVNULL,
                             stdout=slave, stderr=subprocess.DEVNULL, env=env)
        os.close(slave)
        text = b""
        while True:
            try:
                piece = os.read(master, 65536)
            except OSError:
                break
            if not piece:
                break
            text += piece
        p.wait(timeout=30)
        os.close(master)
        check(f"map on a terminal, NO_COLOR={no_color!r}: colour", b"\x1b[32mAAA\x1b[0m" in text, coloured)


def directory_case(root):
    work = os.path.join(root, "work")
    os.mkdir(work)
    entries = [
        entry(b"NOTES", TEXT, 5, 1),
        entry(b"ABC", ASCII, 6, 2),
        entry(b"X", 0, 8, 1),
        entry(b"TABLE", BDAT, 9, 3, implementation=b"  \x00\x80"),
        entry(b"LONGNAME10", SYSTM, 12, 1, implementation=struct.pack(">I", 0xFFFBCEE2)),
        entry(b"GONE", BIN, 13, 1),
        entry(b"EMPTYONE", DATA, 14, 1),
    ]
    image = volume(b"KOV_C ", 2, 1000, JUNE_1988, entries, 5)
    records = {0: (b"NOTES.TX", 0), 1: (b"ABC_____._01", 1), 5: (b"OTHER", 0), 9: (b"STALE", 1)}
    for slot, (name, flag) in records.items():
        at = 4 * 256 + 16 * slot
        image[at:at + 16] = name.ljust(15, b"\0") + bytes([flag])
    with open(os.path.join(work, "KOVYUF.DIR"), "wb") as f:
        f.write(image)
    table = bytearray(3 * 256)
    table[8:12] = struct.pack(">I", 5)
    for name, content in (("NOTES.TX", bytes(256)), ("ABC_____._01", bytes(512)), ("TABLE", table),
                          ("LONGNAME.10", bytes(256)), ("EMPTYONE", b"")):
        with open(os.path.join(work, name), "wb") as f:
            f.write(content)

    date = "1988-06-05T14:07:09"
    entries_expected = [
        item(0, "NOTES     ", "NOTES", TEXT, "Text", 1, 256, 5, 5, 1, date, "NOTES.TX"),
        item(1, "ABC       ", "ABC", ASCII, "ASCII", 2, 256, 6, 6, 2, date, "ABC_____._01"),
        item(2, "X         ", "X", 0, "NULL", 1, 256, 8, 8, 1, date, None),
        item(3, "TABLE     ", "TABLE", BDAT, "BDAT", 5, 256, 10, 9, 3, date, "TABLE"),
        item(4, "LONGNAME10", "LONGNAME10", SYSTM, "SYSTM", 1, 256, 12, 12, 1, date, "LONGNAME.10"),
        item(5, "GONE      ", "GONE", BIN, "BIN", 1, 256, 13, 13, 1, date, "GONE"),
        item(6, "EMPTYONE  ", "EMPTYONE", DATA, "Data", 1, 256, 14, 14, 1, date, "EMPTYONE"),
    ]
    expected = {
        "source": "directory",
        "directory": "work\\",
        "label": {"volume_name": name_of("KOV_C ", "KOV_C"), "directory_start": 2, "directory_length": 2,
                  "size": 1000, "date": date},
        "entries": entries_expected,
        "dos_names": [
            {"slot": 0, "name": name_of("NOTES.TX", "NOTES.TX"), "generated": False},
            {"slot": 1, "name": name_of("ABC_____._01", "ABC_____._01"), "generated": True},
            {"slot": 5, "name": name_of("OTHER", "OTHER"), "generated": False},
            {"slot": 9, "name": name_of("STALE", "STALE"), "generated": True},
        ],
    }
    r = run(["--json", "YUFCAT", "work"])
    check("directory: exit code and error stream", (r.returncode, r.stderr), (0, b""))
    check("directory document", json.loads(r.stdout), expected)

    # VERIFY: the same document with every entry's status; standard input
    # stays open, so a dialog waiting for its key would never end.
    before = open(os.path.join(work, "KOVYUF.DIR"), "rb").read()
    statuses = ["ok", "ok", None, "ok", "ok", "missing", "empty"]
    for e, status in zip(entries_expected, statuses):
        e["status"] = status
    read_end, write_end = os.pipe()
    try:
        r = run(["--json", "VERIFY", "work"], stdin=read_end)
    except subprocess.TimeoutExpired:
        failures.append("VERIFY --json waited for a key")
        return
    finally:
        os.close(read_end)
        os.close(write_end)
    check("verify: exit code and error stream", (r.returncode, r.stderr), (0, b""))
    expected["clean"] = False  # one file missing, one empty
    check("verify document", json.loads(r.stdout), expected)
    check("verify: directory file unchanged", open(os.path.join(work, "KOVYUF.DIR"), "rb").read(), before)

    # --status, given after the command as well: the problems left give 2.
    r = run(["VERIFY", "work", "--json", "--status"])
    check("verify --status: exit code", (r.returncode, r.stderr), (2, b""))
    check("verify --status: the same document", json.loads(r.stdout), expected)

    # A directory with nothing wrong is clean, and --status gives 0.
    good = os.path.join(root, "good")
    os.mkdir(good)
    with open(os.path.join(good, "KOVYUF.DIR"), "wb") as f:
        f.write(volume(b"KOV_C ", 2, 1000, JUNE_1988, [entry(b"NOTES", TEXT, 5, 1)], 5))
    with open(os.path.join(good, "NOTES"), "wb") as f:
        f.write(bytes(256))
    r = run(["--json", "--status", "VERIFY", "good"])
    check("clean verify --status: exit code", (r.returncode, r.stderr), (0, b""))
    document = json.loads(r.stdout)
    check("clean verify: clean", (document.get("clean"), [e["status"] for e in document["entries"]]), (True, ["ok"]))


def main():
    with tempfile.TemporaryDirectory() as root:
        os.chdir(root)
        disc_case(root)
        directory_case(root)
        os.chdir("/")
    for failure in failures:
        print(failure)
    print("ok" if not failures else f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
