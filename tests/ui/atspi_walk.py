#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Walks the program's windows through AT-SPI, as a screen reader sees them, prints the tree and
# checks what a screen-reader user needs. Exit status 0: all good; 1: a check failed; 77: AT-SPI
# cannot be used here (the reason on standard error).
#
# Usage: atspi_walk.py PID main|chooser
import sys

try:
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
except (ImportError, ValueError) as e:
    print(f"no AT-SPI for Python ({e})", file=sys.stderr)
    sys.exit(77)

pid, which = int(sys.argv[1]), sys.argv[2]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def states(o):
    s = o.get_state_set()
    return {Atspi.StateType(i).value_nick for i in range(Atspi.StateType.LAST_DEFINED)
            if s.contains(Atspi.StateType(i))}


def relations(o):
    out = {}
    for r in o.get_relation_set() or []:
        out.setdefault(r.get_relation_type().value_nick, []).extend(
            r.get_target(i) for i in range(r.get_n_targets()))
    return out


def children(o, limit=200):
    return [c for c in (o.get_child_at_index(i) for i in range(min(o.get_child_count(), limit)))
            if c is not None]


def show(o, depth=0):
    rels = " ".join(f"{k}={[t.get_name() for t in v]}" for k, v in relations(o).items())
    desc = o.get_description()
    print("  " * depth + f"[{o.get_role_name()}] {o.get_name()!r}"
          + (f" ({desc})" if desc else "") + f" {sorted(states(o))}" + (f" {rels}" if rels else ""))
    for c in children(o):
        show(c, depth + 1)


def walk(o):
    yield o
    for c in children(o):
        yield from walk(c)


app = None
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    a = desktop.get_child_at_index(i)
    if a is not None and a.get_process_id() == pid:
        app = a
if app is None:
    print(f"the program (pid {pid}) is not on the AT-SPI bus", file=sys.stderr)
    sys.exit(1)

windows = [w for w in children(app) if "showing" in states(w)]
for w in windows:
    show(w)
everything = [o for w in windows for o in walk(w)]

# One focus at a time: one control, and at most its current entry within it.
focused = [o for o in everything if "focused" in states(o)]
controls = [o for o in focused if o.get_role() not in (Atspi.Role.LIST_ITEM, Atspi.Role.TABLE_CELL)]
check(len(controls) == 1, f"{len(controls)} controls report the focus: "
      + ", ".join(f"{o.get_role_name()} {o.get_name()!r}" for o in controls))
for o in focused:
    if o not in controls:
        check(o.get_parent() in controls, f"entry {o.get_name()!r} has the focus, its view has not")

if which == "main":
    main = [w for w in windows if w.get_name() == "Pairsift"]
    check(len(main) == 1, "no main window")
    frame = main[0]
    check(frame.get_role() == Atspi.Role.FRAME, f"the main window is a {frame.get_role_name()}")
    kids = children(frame)
    labels = [k.get_name() for k in kids if k.get_role() == Atspi.Role.LABEL]
    check(labels == ["New (Non-existant in other dirs)", "Same Size", "Different Size"],
          f"the labels are read in the order {labels}")
    lists = [k for k in kids if k.get_role() == Atspi.Role.LIST]
    check([l.get_name() for l in lists] == labels, f"the lists are named {[l.get_name() for l in lists]}")
    for l in lists:
        by = [t.get_name() for t in relations(l).get("labelled-by", [])]
        check(by == [l.get_name()], f"list {l.get_name()!r} is labelled by {by}")
        for e in children(l):
            check(e.get_role() == Atspi.Role.LIST_ITEM and e.get_name(),
                  f"an entry of {l.get_name()!r} is a {e.get_role_name()} named {e.get_name()!r}")
    check(sum(l.get_child_count() for l in lists) > 0, "the lists have no entries")
    # The order read is the order seen: top to bottom, then left to right.
    places = [(k.get_extents(Atspi.CoordType.WINDOW).y, k.get_extents(Atspi.CoordType.WINDOW).x)
              for k in kids]
    check(places == sorted(places), "the controls are not read in the order they are seen")
    buttons = [k.get_name() for k in kids if k.get_role() == Atspi.Role.PUSH_BUTTON]
    check(buttons == ["1. Get Directory (Original Files)", "2. Compare Against",
                      "3. Perform Action (See Below)"], f"the buttons read {buttons}")
elif which == "chooser":
    dialogs = [w for w in windows if w.get_role() == Atspi.Role.DIALOG]
    check(len(dialogs) == 1, "no chooser")
    kids = children(dialogs[0])
    combo = [k for k in kids if k.get_role() == Atspi.Role.COMBO_BOX]
    check(len(combo) == 1, "no drive selector")
    by = [t.get_name() for t in relations(combo[0]).get("labelled-by", [])]
    check(by in (["Volume"], ["Drive"]), f"the drive selector is labelled by {by}")
    trees = [k for k in kids if k.get_role() == Atspi.Role.TREE]
    check(len(trees) == 1 and trees[0].get_name(), "the directories are not a named tree")
    if trees:
        entries = children(trees[0])
        check(entries, "the tree has no entries")
        levels = [e.get_description() for e in entries]
        check(levels and levels[0] == "Level 1", f"the root is described {levels[:1]}")
        opened = [e for e in entries if "open directory" in e.get_description()]
        check(len(opened) == 1, f"{len(opened)} entries are marked open")
        for e in entries:
            st = states(e)
            check(e.get_localized_role_name() == "tree item", f"{e.get_name()!r} is no tree item")
            check("expandable" in st and ("expanded" in st) != ("collapsed" in st),
                  f"{e.get_name()!r} is neither expanded nor collapsed")
        if opened:
            i = entries.index(opened[0])
            check(all("expanded" in states(e) for e in entries[:i + 1]),
                  "the chain down to the open directory is not expanded")
            check(all("collapsed" in states(e) for e in entries[i + 1:]),
                  "the open directory's subdirectories are not collapsed")

for f in failures:
    print(f"AT-SPI: {f}", file=sys.stderr)
sys.exit(1 if failures else 0)
