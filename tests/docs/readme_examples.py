#!/usr/bin/env python3
"""Runs the example commands of README.md as written, on installed programs.

The build is installed into a temporary prefix with ``cmake --install``
(so the install rules are tested too: both programs, both generators and
both man pages must arrive), its ``bin`` is put first on PATH, and every
fenced block that follows a line ``<!-- example -->`` in README.md is run
by bash in one temporary working directory, the blocks in README order, so
that a later block may use what an earlier one wrote.

In a block, a line starting with ``$ `` is a command (continued on the next
line while it ends with a backslash); the lines up to the next command are
the standard output that command must print, byte for byte. A command
without such lines may print anything. Every command must end with status
0; standard input is /dev/null.

Usage: readme_examples.py README.md BUILD_DIR [CMAKE]
"""

from __future__ import annotations

import os
import shlex
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

MARKER = "<!-- example -->"
INSTALLED = [
    "bin/ldastat",
    "bin/plumex",
    "bin/lda_measurement_generator",
    "bin/concentration_generator",
    "bin/wtresults",
    "share/wtresults/python/wtresults/read.py",
    "share/man/man1/ldastat.1",
    "share/man/man1/plumex.1",
]


@dataclass
class Command:
    text: str  # the command as bash reads it, continuation lines included
    line: int  # line of README.md where it starts
    expected: list[str] = field(default_factory=list)  # expected stdout lines


def example_blocks(readme: Path) -> list[list[Command]]:
    """The commands of every marked example block, in README order."""
    lines = readme.read_text(encoding="utf-8").splitlines()
    blocks: list[list[Command]] = []
    i = 0
    while i < len(lines):
        if lines[i].strip() != MARKER:
            i += 1
            continue
        i += 1
        if i >= len(lines) or not lines[i].startswith("```"):
            raise SystemExit(f"README.md:{i + 1}: {MARKER} must stand right before a ``` block")
        i += 1
        block: list[Command] = []
        while i < len(lines) and not lines[i].startswith("```"):
            line = lines[i]
            if line.startswith("$ "):
                command = Command(line[2:], i + 1)
                while command.text.endswith("\\") and i + 1 < len(lines):
                    i += 1
                    command.text += "\n" + lines[i]
                block.append(command)
            elif block:
                block[-1].expected.append(line)
            else:
                raise SystemExit(f"README.md:{i + 1}: output before the first command")
            i += 1
        if i >= len(lines):
            raise SystemExit("README.md: an example block is not closed")
        blocks.append(block)
        i += 1
    return blocks


def install(build_dir: Path, cmake: str, prefix: Path) -> None:
    subprocess.run([cmake, "--install", str(build_dir), "--prefix", str(prefix)],
                   check=True, stdout=subprocess.DEVNULL)
    missing = [name for name in INSTALLED if not (prefix / name).is_file()]
    if missing:
        raise SystemExit("cmake --install did not install: " + ", ".join(missing))


def run_block(block: list[Command], work: Path, out_dir: Path, env: dict[str, str]) -> list[str]:
    """Runs one block in one bash; returns the failures found."""
    script = ["set -euo pipefail", f"cd {shlex.quote(str(work))}"]
    for n, command in enumerate(block):
        script.append(f"echo {n} > {shlex.quote(str(out_dir / 'current'))}")
        script.append(f"{{\n{command.text}\n}} > {shlex.quote(str(out_dir / f'{n}.out'))}")
    result = subprocess.run(["bash", "-c", "\n".join(script)], env=env,
                            stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        n = int((out_dir / "current").read_text())
        return [f"README.md:{block[n].line}: `{block[n].text}` ended with status "
                f"{result.returncode}\n{result.stderr}"]
    failures = []
    for n, command in enumerate(block):
        if not command.expected:
            continue
        printed = (out_dir / f"{n}.out").read_text(encoding="latin-1").splitlines()
        if printed != command.expected:
            failures.append(f"README.md:{command.line}: `{command.text}` printed\n"
                            + "\n".join(printed) + "\ninstead of\n" + "\n".join(command.expected))
    return failures


def main() -> int:
    if len(sys.argv) not in (3, 4):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    readme, build_dir = Path(sys.argv[1]), Path(sys.argv[2])
    cmake = sys.argv[3] if len(sys.argv) == 4 else "cmake"
    blocks = example_blocks(readme)
    if not blocks:
        print(f"{readme}: no block marked {MARKER}", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory(prefix="readme-examples-") as temp:
        prefix, work, out_dir = Path(temp, "prefix"), Path(temp, "work"), Path(temp, "out")
        work.mkdir()
        out_dir.mkdir()
        install(build_dir, cmake, prefix)
        env = dict(os.environ)
        env["PATH"] = f"{prefix / 'bin'}{os.pathsep}{env.get('PATH', '')}"
        env["MANPATH"] = str(prefix / "share" / "man")
        env["LC_ALL"] = "C"
        failures = []
        for block in blocks:
            failures += run_block(block, work, out_dir, env)
            if failures:
                break  # later blocks may need what this one was to write
    for failure in failures:
        print(failure, file=sys.stderr)
    commands = sum(len(block) for block in blocks)
    print(f"{len(blocks)} example blocks, {commands} commands: "
          f"{'failed' if failures else 'all passed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
