# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

"""The one writer of greet's tar archives: the release's .tar.gz
(release/archive.py, gzipped by tar_gz) and a build tree's (release/tgz.py).
The same entries and time always give the same bytes."""

import gzip
import io
import tarfile


def tar(entries, epoch, owner="root"):
    """A tar of (path, None for a directory or (bytes, executable)), in the
    order given, owned by 0/0 (named OWNER), with fixed modes and the
    release's time."""
    tar_buffer = io.BytesIO()
    with tarfile.open(fileobj=tar_buffer, mode="w", format=tarfile.GNU_FORMAT) as t:
        for path, content in entries:
            info = tarfile.TarInfo(path)
            info.mtime = epoch
            info.uid = info.gid = 0
            info.uname = info.gname = owner
            if content is None:
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
                t.addfile(info)
            else:
                data, executable = content
                info.size = len(data)
                info.mode = 0o755 if executable else 0o644
                t.addfile(info, io.BytesIO(data))
    return tar_buffer.getvalue()


def tar_gz(entries, epoch):
    """tar's archive of ENTRIES, owned by root, gzipped."""
    return gzip.compress(tar(entries, epoch), compresslevel=9, mtime=0)
