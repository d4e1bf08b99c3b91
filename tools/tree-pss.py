#!/usr/bin/env python3
"""Proportional set size (PSS) of a process and every process below it.

Usage: tree-pss.py PID [--each]
       tree-pss.py --name NAME [--each]

Walks /proc/*/stat for parent ids, so that the browser engine's helper
processes (QtWebEngineProcess: zygotes, renderers, GPU and utility
processes) are counted with the program that started them, and sums the Pss
line of each process's /proc/PID/smaps_rollup. PSS shares each page among the
processes that map it, so the total is what the tree costs the machine.
--name picks the oldest process whose command name is NAME. --each lists
every process of the tree as well. Prints KiB and MiB; exit status 1 when
the process does not exist.
"""

import os
import sys


def parents():
    """Maps every live pid to its parent pid."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue  # gone meanwhile
        # The command name is in parentheses and may hold spaces.
        fields = stat[stat.rfind(")") + 2:].split()
        table[int(entry)] = int(fields[1])
    return table


def tree(root):
    table = parents()
    children = {}
    for pid, ppid in table.items():
        children.setdefault(ppid, []).append(pid)
    pids, todo = [], [root]
    while todo:
        pid = todo.pop()
        pids.append(pid)
        todo.extend(children.get(pid, []))
    return pids


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def command(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            words = f.read().split(b"\0")
        return " ".join(w.decode(errors="replace") for w in words if w)[:100]
    except OSError:
        return "?"


def oldest_named(name):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/comm") as f:
                if f.read().strip() != name[:15]:
                    continue
            with open(f"/proc/{entry}/stat") as f:
                start = int(f.read().rsplit(")", 1)[1].split()[19])
        except OSError:
            continue
        found.append((start, int(entry)))
    return min(found)[1] if found else None


def main(argv):
    each = "--each" in argv
    args = [a for a in argv if a != "--each"]
    if len(args) == 2 and args[0] == "--name":
        root = oldest_named(args[1])
    elif len(args) == 1 and args[0].isdigit():
        root = int(args[0])
    else:
        sys.stderr.write(__doc__)
        return 2
    if root is None or not os.path.exists(f"/proc/{root}"):
        sys.stderr.write("tree-pss: no such process\n")
        return 1
    total = 0
    for pid in tree(root):
        kib = pss_kib(pid)
        total += kib
        if each:
            print(f"{pid:>8} {kib / 1024:8.1f} MiB  {command(pid)}")
    print(f"processes {len(tree(root))}  PSS {total} KiB = {total / 1024:.1f} MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
