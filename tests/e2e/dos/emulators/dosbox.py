"""DOSBox 0.74, headless, for the DOS tests: one session that runs a batch."""

import os
import shutil
import subprocess


def installed():
    return shutil.which("dosbox") is not None


def run_batch(root, lines, mounts=(), timeout=60):
    """Mounts `root` as C:, and each (letter, folder, kind) of `mounts`, and runs
    the batch of `lines` from C:\\RUN.BAT."""
    with open(os.path.join(root, "RUN.BAT"), "w", newline="\r\n") as f:
        f.write("\n".join(list(lines) + ["exit"]) + "\n")
    conf = os.path.join(root, "DOSBOX.CNF")
    with open(conf, "w") as f:
        f.write("[cpu]\ncore=normal\ncycles=max\n")
    commands = ["-c", f'mount c "{root}"']
    for letter, folder, kind in mounts:
        commands += ["-c", f'mount {letter} "{folder}"' + (f" -t {kind}" if kind else "")]
    # A program that crashes would hang the emulator: the timeout ends it.
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=root)
    subprocess.run(["dosbox", "-conf", conf] + commands + ["-c", "C:", "-c", "RUN.BAT"], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout,
                   check=True)
