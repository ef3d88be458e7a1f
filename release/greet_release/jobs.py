# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

"""Steps run side by side, each one's output in a log of its own, shown
when it fails."""

import concurrent.futures
import os
import sys
import time
import traceback

from .shell import Failure, Shell


def _run_one(name, job, logs, env):
    """Runs JOB(shell) with its output in LOGS/NAME.log; True where it passed."""
    with open(os.path.join(logs, f"{name}.log"), "w", encoding="utf-8") as log:
        try:
            job(Shell(name, log, env))
            return True
        except Failure as e:
            print(f"make-release: {name}: {e}", file=log)
        except Exception:  # a fault of this program: its traceback, in the log
            traceback.print_exc(file=log)
        return False


def run_all(jobs, at_once, logs, start):
    """Runs JOBS, (name, function, environment) each, AT_ONCE at a time;
    prints each as it ends (seconds since START) and fails naming those
    that failed, after all have ended."""
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=at_once) as pool:
        running = {pool.submit(_run_one, name, job, logs, env): name for name, job, env in jobs}
        for done in concurrent.futures.as_completed(running):
            name = running[done]
            if done.result():
                print(f"{int(time.monotonic() - start):4d}s  done: {name}", flush=True)
                continue
            failed.append(name)
            print(f"FAILED: {name}; its log:", file=sys.stderr)
            with open(os.path.join(logs, f"{name}.log"), encoding="utf-8", errors="replace") as log:
                sys.stderr.writelines(f"  | {line}" for line in log)
            sys.stderr.flush()
    if failed:
        raise Failure(f"failed: {' '.join(failed)}")
