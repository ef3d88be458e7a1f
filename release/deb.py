#!/usr/bin/python3

# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

"""Write the Debian package of a built tree, with dpkg-deb.

    release/deb.py --tree TREE --out DIR

TREE is a built GNU/Linux tree (with its greet-runtime-record.json); writes
DIR/greet_VERSION_ARCH.deb, the name its greet-build.json gives, and
prints that path. The package holds what `cmake --install TREE --strip
--prefix /usr` installs, under /usr, and:

    usr/share/doc/greet/copyright   where TREE has greet-licence-texts.json
                    (release/licences.py wrote it), the one
                    packaging/DebianLicences.cmake writes, with the full
                    licence texts under usr/share/doc/greet/licenses/
    usr/share/lintian/overrides/greet   the overrides of packaging/ that
                    apply to what the package holds
    DEBIAN/control  Built-Using and Static-Built-Using from the record of
                    what greet carries; Depends from dpkg-shlibdeps for a
                    dynamic greet of this machine's architecture, else
                    from the record
    DEBIAN/md5sums

Directories are rwxr-xr-x, files rw-r--r-- (rwxr-xr-x where installed
executable), all root's and of the time SOURCE_DATE_EPOCH (else the
changelog's), so that the same tree always gives the same package, whatever
the umask. Needs cmake, dpkg-deb and dpkg-parsechangelog (dpkg-shlibdeps
for a dynamic greet). Never reads standard input; exits non-zero on failure.
"""

import hashlib
import json
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tree_package  # noqa: E402

MAINTAINER = "the greet authors <authors@greet.invalid>"
SUMMARY = "write the greeting Hello to standard output"
# A licence text named as lintian takes a licence file (its Files/Licenses
# check): GPL-3, COPYING.LIB, not Apache-2.0.
LICENCE_FILE_NAME = re.compile(r"^(copying|licen[cs]e|l?gpl|bsd|artistic)[v0-9._-]*(\..*)?$")


WRITER = tree_package.Writer("deb.py")
fail, run, changelog = WRITER.fail, WRITER.run, WRITER.changelog


def lintian_overrides(info, tree, source):
    """The text of the package's lintian overrides, or "": each file of
    packaging/ only where what it overrides is in the package."""
    files = []
    # lintian takes a static PIE for a shared library.
    if info["static_link"]:
        files.append("lintian-overrides-static-pie")
    texts = os.path.join(tree, "greet-licence-texts.json")
    if os.path.isfile(texts):
        with open(texts, encoding="utf-8") as f:
            names = [t["file"].lower() for c in json.load(f)["components"] for t in c["texts"]]
        if any(LICENCE_FILE_NAME.match(n) for n in names):
            files.append("lintian-overrides-licences")
    overrides = ""
    for name in files:
        with open(os.path.join(source, "packaging", name), encoding="utf-8") as f:
            text = f.read()
        if overrides:
            # Each file's licence header once, at the top.
            text = re.sub(r"^# SPDX-FileCopyrightText:[^\n]*\n#\n# SPDX-License-Identifier:[^\n]*\n",
                          "", text)
        overrides += text
    return overrides


def stage(info, tree, source, root):
    """Lay out the package's files under ROOT."""
    env = dict(os.environ, DESTDIR=root)
    run(["cmake", "--install", tree, "--strip", "--prefix", "/usr"], env=env)
    if os.path.isfile(os.path.join(tree, "greet-licence-texts.json")):
        run(["cmake", f"-DGREET_STAGE={root}", "-DGREET_PREFIX=/usr",
             f"-DGREET_LICENCES_JSON={tree}/greet-licence-texts.json",
             f"-DGREET_LICENCE_DIR={tree}/licences",
             f"-DGREET_COPYRIGHT={source}/packaging/copyright",
             "-P", os.path.join(source, "packaging", "DebianLicences.cmake")])
    overrides = lintian_overrides(info, tree, source)
    if overrides:
        directory = os.path.join(root, "usr", "share", "lintian", "overrides")
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, "greet"), "w", encoding="utf-8") as f:
            f.write(overrides)


def normalise(root):
    """Modes that do not depend on the umask; the files (relative to ROOT,
    in name order) and the Installed-Size."""
    files = []
    size = 0
    for directory, subdirectories, names in os.walk(root):
        for name in names:
            path = os.path.join(directory, name)
            executable = os.stat(path).st_mode & 0o111
            os.chmod(path, 0o755 if executable else 0o644)
            files.append(os.path.relpath(path, root))
            size += os.path.getsize(path)
        for name in subdirectories:
            os.chmod(os.path.join(directory, name), 0o755)
        # Each directory counted as 4096 bytes, its size on ext4, so the
        # field is the one earlier packages had.
        size += 4096 * len(subdirectories)
    os.chmod(root, 0o755)
    return sorted(files), size // 1024 + 1


def set_times(root, epoch):
    """Every entry under ROOT, and ROOT, of the release's time."""
    for directory, subdirectories, names in os.walk(root):
        for name in subdirectories + names + ["."]:
            os.utime(os.path.join(directory, name), (epoch, epoch), follow_symlinks=False)


def depends(info, root, host_arch):
    """The Depends field: none for a static greet; dpkg-shlibdeps's where
    it knows the libraries (this machine's architecture), else the record's."""
    if info["static_link"]:
        return ""
    if info["package"]["deb_arch"] != host_arch:
        with open(info["runtimes_record"], encoding="utf-8") as f:
            return json.load(f)["depends"]
    # dpkg-shlibdeps wants a debian/control, and DEBIAN to resolve $ORIGIN.
    os.makedirs(os.path.join(root, "debian"))
    os.makedirs(os.path.join(root, "DEBIAN"))
    open(os.path.join(root, "debian", "control"), "w").close()
    output = run(["dpkg-shlibdeps", "--ignore-missing-info", "-O", "usr/bin/greet"], cwd=root)
    shutil.rmtree(os.path.join(root, "debian"))
    os.rmdir(os.path.join(root, "DEBIAN"))
    return re.sub(r"^.*Depends=", "", output.strip())


def control(info, source, version, installed_size, depends_field):
    """DEBIAN/control. The fields are in the order the packages have always
    had them: by name, Built-Using and Static-Built-Using after Section,
    Installed-Size last, and a blank line at the end."""
    with open(info["runtimes_record"], encoding="utf-8") as f:
        record = json.load(f)
    with open(os.path.join(source, "packaging", "description.txt"), encoding="utf-8") as f:
        body = [f" {line}" if line.strip() else " ." for line in f.read().strip("\n").split("\n")]
    fields = [("Architecture", info["package"]["deb_arch"]), ("Depends", depends_field),
              ("Description", "\n".join([SUMMARY] + body)), ("Maintainer", MAINTAINER),
              ("Package", "greet"), ("Priority", "optional"), ("Section", "utils"),
              ("Built-Using", record["built_using"]),
              ("Static-Built-Using", record["static_built_using"]),
              ("Version", version), ("Installed-Size", str(installed_size))]
    return "".join(f"{name}: {value}\n" for name, value in fields if value) + "\n"


def main():
    args, tree, info = WRITER.command_line(__doc__.split("\n")[0])
    deb = info["package"]["deb_file"]
    if not deb:
        fail(f"{tree} is no GNU/Linux tree: it makes no .deb")
    if not info["runtimes_record"]:
        fail(f"{tree} reads nothing of what greet carries (no Python 3, readelf or objdump "
             "when it was configured), which the package's fields say")
    if not os.path.isfile(info["runtimes_record"]):
        fail(f"{info['runtimes_record']} is missing: build greet before packaging it")
    source = info["source_dir"]
    version = changelog(source, "Version")
    epoch = WRITER.epoch(source)
    host_arch = run(["dpkg", "--print-architecture"]).strip()
    os.makedirs(args.out, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="deb-stage.", dir=tree) as root:
        stage(info, tree, source, root)
        depends_field = depends(info, root, host_arch)
        files, installed_size = normalise(root)
        os.mkdir(os.path.join(root, "DEBIAN"))
        with open(os.path.join(root, "DEBIAN", "control"), "w", encoding="utf-8") as f:
            f.write(control(info, source, version, installed_size, depends_field))
        with open(os.path.join(root, "DEBIAN", "md5sums"), "w", encoding="utf-8") as f:
            for file in files:
                with open(os.path.join(root, file), "rb") as g:
                    f.write(f"{hashlib.md5(g.read()).hexdigest()}  {file}\n")
        for file in ("control", "md5sums"):
            os.chmod(os.path.join(root, "DEBIAN", file), 0o644)
        os.chmod(os.path.join(root, "DEBIAN"), 0o755)
        set_times(root, epoch)
        # data.tar.xz and control.tar.gz, as the packages have always had them.
        path = os.path.join(os.path.abspath(args.out), deb)
        run(["dpkg-deb", "--root-owner-group", "-Zxz", "--no-uniform-compression", "--build",
             root, path], env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)))
    print(path)


if __name__ == "__main__":
    main()
