#!/usr/bin/env python3
"""Checks that the install step names every Debian package a build relies on.

A machine that had a package from earlier work hides a missing install step:
the build passes there and fails on a fresh machine. This check looks at what
a finished build actually used and asks dpkg where each piece came from:

- every header the compiler read (the build's own dependency records,
  `ninja -t deps`) and every file under /usr that build.ninja names (libraries,
  CMake package files, compilers);
- the programs the tests and scripts call (soffice, pdftotext, wine, chromium,
  ... where used).

Each must belong to a package that tools/install-deps.sh names, or that one of
those pulls in through Depends alone (recommends are not installed), or to an
essential or required package (every Debian system has those). A file that belongs to no package (something installed by
hand under /usr/local, say) fails too.

Usage: check-deps.py BUILD_DIR...   (ZDGXHL_DEPS_OMIT="pkg ..." drops packages
from the install list, so that the check itself can be tried.)
"""
import glob
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Programs the tests, benchmarks and scripts run, with the places whose use of
# them makes them needed. A program is checked only when a place uses it.
PROGRAMS = [
    ("nm", ["tests"], r"\bnm -D"),
    ("awk", ["tests", "tools"], r"\bawk\b"),
    ("pdftotext", ["tests", "bench", "tools"], r"\bpdftotext\b"),
    ("pdfinfo", ["tests"], r"\bpdfinfo\b"),
    ("pdftoppm", ["tests", "tools"], r"\bpdftoppm\b"),
    ("soffice", ["tests", "tools"], r"\bsoffice\b"),
    ("wine", ["tools"], r"^\s*[^#]*\bwine\b"),
    ("i686-w64-mingw32-g++-posix", ["cmake"], r"i686-w64-mingw32"),
    ("i686-w64-mingw32-objdump", ["tools"], r"i686-w64-mingw32-objdump"),
    ("clang++", ["CMakePresets.json"], r"clang\+\+"),
    ("ninja", ["CMakePresets.json"], r"Ninja"),
    ("cmake", ["tools"], r"\bcmake\b"),
    ("pkg-config", ["CMakeLists.txt", "host", "cli", "bureau", "src"], r"pkg_check_modules"),
    ("chromium", ["tests", "tools"], r"/usr/bin/chromium|\bchromium\b"),
    ("node", ["tests", "tools"], r"\bnpm\b|\bnpx\b"),
    ("npm", ["tests", "tools"], r"\bnpm\b|\bnpx\b"),
    ("xlsx2csv", ["tests", "tools"], r"\bxlsx2csv\b"),
]

SOURCE_SUFFIXES = (".cpp", ".h", ".hpp", ".sh", ".cmake", ".txt", ".json", ".js", ".mjs", ".ts", ".py")


def run(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw).stdout


def install_list():
    names = run(["bash", os.path.join(ROOT, "tools", "install-deps.sh"), "--list"]).split()
    omit = set(os.environ.get("ZDGXHL_DEPS_OMIT", "").split())
    return [n for n in names if n not in omit and n.split(":")[0] not in omit]


def closure(names):
    """The packages the names bring in through Depends and Pre-Depends."""
    out = run(["apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests", "--no-conflicts",
               "--no-breaks", "--no-replaces", "--no-enhances"] + names)
    got = set()
    for line in out.splitlines():
        if line and not line[0].isspace():
            got.add(line.strip().strip("<>").split(":")[0])
    got.update(n.split(":")[0] for n in names)
    return got


def owners():
    """Every file dpkg knows, with the package(s) it belongs to."""
    table = {}
    for lst in glob.glob("/var/lib/dpkg/info/*.list"):
        pkg = os.path.basename(lst)[:-5].split(":")[0]
        with open(lst, encoding="utf-8", errors="replace") as f:
            for path in f:
                table.setdefault(path.rstrip("\n"), set()).add(pkg)
    return table


def base_packages():
    """Essential and required packages: every Debian system has them."""
    out = run(["dpkg-query", "-W", "-f", "${Package} ${Essential} ${Priority}\n"])
    base = set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 2 and ("yes" in fields[1:] or "required" in fields[1:]):
            base.add(fields[0])
    return base


def owner_of(path, table):
    """The packages of a path, trying it as written, normalised, and resolved
    (the merged /usr makes /lib/x and /usr/lib/x one file)."""
    candidates = [path, os.path.normpath(path), os.path.realpath(path)]
    parent = os.path.realpath(os.path.dirname(path))
    candidates.append(os.path.join(parent, os.path.basename(path)))
    for c in list(candidates):
        for a, b in (("/usr/lib/", "/lib/"), ("/usr/bin/", "/bin/"), ("/usr/sbin/", "/sbin/")):
            if c.startswith(a):
                candidates.append(b + c[len(a):])
            elif c.startswith(b):
                candidates.append(a + c[len(b):])
    for c in candidates:
        if c in table:
            return table[c]
    return None


def build_files(build_dir):
    """Headers the compiler read and /usr files the build names, outside the tree."""
    files = set()
    deps = run(["ninja", "-C", build_dir, "-t", "deps"])
    for line in deps.splitlines():
        if line.startswith(" ") and line.strip().startswith("/"):
            files.add(line.strip())
    with open(os.path.join(build_dir, "build.ninja"), encoding="utf-8", errors="replace") as f:
        for m in re.finditer(r"/usr/[^\s:;\"'$]+", f.read()):
            files.add(m.group(0))
    tree = os.path.realpath(ROOT) + os.sep
    keep = set()
    for p in files:
        if os.path.realpath(p).startswith(tree) or not os.path.isfile(p):
            continue
        keep.add(p)
    return keep


def report_fonts():
    """The font files of the families the report layouts name (the PDFs need them)."""
    files, problems = [], []
    families = set()
    for rav in glob.glob(os.path.join(ROOT, "host", "data", "reports", "*.rav")):
        with open(rav, encoding="utf-8", errors="replace") as f:
            for m in re.finditer(r"^font\s*=\s*(.+?)\s*$", f.read(), re.M):
                families.add(m.group(1))
    for family in sorted(families):
        if shutil.which("fc-match") is None:
            problems.append(f"fc-match is missing, so the font {family} of the report layouts cannot be found")
            continue
        out = run(["fc-match", "-f", "%{family}|%{file}", family])
        names, _, path = out.partition("|")
        if family not in names.split(","):
            problems.append(f"font {family} of the report layouts is not installed (fc-match gives {names})")
        else:
            files.append(path)
    return files, problems


def used(places, pattern):
    rx = re.compile(pattern, re.M)
    for place in places:
        full = os.path.join(ROOT, place)
        paths = [full] if os.path.isfile(full) else []
        for d, subdirs, names in os.walk(full):
            subdirs[:] = [s for s in subdirs if s not in ("node_modules", "build", "corpus")]
            paths.extend(os.path.join(d, n) for n in names if n.endswith(SOURCE_SUFFIXES))
        for p in paths:
            if os.path.abspath(p) == os.path.abspath(__file__):
                continue
            try:
                with open(p, encoding="utf-8", errors="replace") as f:
                    if rx.search(f.read()):
                        return p
            except OSError:
                pass
    return None


def main():
    build_dirs = sys.argv[1:]
    if not build_dirs:
        print("usage: check-deps.py BUILD_DIR...", file=sys.stderr)
        return 2
    names = install_list()
    allowed = closure(names) | base_packages()
    table = owners()
    missing = {}   # package -> an example of what needs it
    unowned = []
    checked = 0

    def check(path, what):
        nonlocal checked
        checked += 1
        pkgs = owner_of(path, table)
        if pkgs is None:
            unowned.append(what)
        elif not pkgs & allowed:
            for p in pkgs:
                missing.setdefault(p, what)

    for build_dir in build_dirs:
        for path in sorted(build_files(build_dir)):
            check(path, path)
    fonts, problems = report_fonts()
    unowned.extend(problems)
    for path in fonts:
        check(path, f"font {path}")
    for program, places, pattern in PROGRAMS:
        where = used(places, pattern)
        if where is None:
            continue
        what = f"program {program} (used in {os.path.relpath(where, ROOT)})"
        found = shutil.which(program)
        if found is None:
            unowned.append(what + " is not on PATH, so it")
        else:
            check(os.path.realpath(found) if owner_of(found, table) is None else found, what)
    failed = False
    for pkg, example in sorted(missing.items()):
        print(f"check-deps: package {pkg} is used but tools/install-deps.sh does not install it "
              f"(e.g. {example})", file=sys.stderr)
        failed = True
    for what in unowned:
        print(f"check-deps: {what} belongs to no Debian package the install step brings", file=sys.stderr)
        failed = True
    if failed:
        return 1
    print(f"check-deps: {checked} files and programs of {', '.join(build_dirs)} come from the install list")
    return 0


if __name__ == "__main__":
    sys.exit(main())
