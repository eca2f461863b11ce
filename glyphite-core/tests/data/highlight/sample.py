#!/usr/bin/env python3
"""Watch a folder and print what changed.

Usage: watch.py [--interval SECONDS] FOLDER
"""
from __future__ import annotations

import argparse
import os
import re
import time
from dataclasses import dataclass, field
from typing import Iterator

PATTERN = re.compile(r"^(?P<name>[\w.-]+)\.(md|txt)$", re.IGNORECASE)


@dataclass(frozen=True)
class Entry:
    path: str
    size: int = 0
    tags: list[str] = field(default_factory=list)

    def __str__(self) -> str:
        return f"{self.path} ({self.size:,} bytes, {len(self.tags)} tags)"


def scan(folder: str) -> Iterator[Entry]:
    for name in sorted(os.listdir(folder)):
        if not PATTERN.match(name):
            continue
        full = os.path.join(folder, name)
        yield Entry(full, os.path.getsize(full))


async def wait(seconds: float) -> None:
    await asyncio.sleep(seconds)  # noqa: F821


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--interval", type=float, default=1.0)
    parser.add_argument("folder")
    args = parser.parse_args(argv)
    seen: dict[str, int] = {}
    while True:
        for entry in scan(args.folder):
            if seen.get(entry.path) != entry.size:
                print(entry, end="\n", flush=True)
                seen[entry.path] = entry.size
        time.sleep(args.interval)
    return 0 if seen else 1


if __name__ == "__main__":
    raise SystemExit(main())
