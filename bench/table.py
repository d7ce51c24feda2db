#!/usr/bin/python3
"""One Markdown table of what benchmarks printed: each comparison line a
benchmark ends with, as its figures, ratio and goal, and whether the goal is
met. Nothing is measured or recomputed here; the goals are the benchmarks'.

A comparison line (bench/compare.cpp prints them; python/bench follows suit):
    SUBJECT VALUE UNIT, BASELINE VALUE UNIT, ratio R (GOAL)
where GOAL is "goal OP G" (on the ratio), "goal: SUBJECT OP G UNIT" (on the
subject's own figure), either after a note and a comma, or "no goal".

    table.py OUTPUT...   # one file per benchmark, named after it
"""

from __future__ import annotations

import pathlib
import re
import sys

_NUMBER = r"-?\d+(?:\.\d+)?(?:e[-+]?\d+)?"
# A label, its figure and a unit without digits (so a label may hold numbers: "one 30 Hz frame").
_FIGURE = rf"(?P<{{0}}>.+?) (?P<{{0}}_value>{_NUMBER}) (?P<{{0}}_unit>[^,\d]+)"
COMPARISON = re.compile(rf"^{_FIGURE.format('subject')}, {_FIGURE.format('baseline')}, "
                        rf"ratio (?P<ratio>{_NUMBER}) \((?P<goal>[^()]*)\)$")
GOAL = re.compile(rf"^(?:(?P<note>[^,]*), )?goal(?::(?P<on> .+?))? (?P<op><=|>=|<|>) (?P<limit>{_NUMBER})"
                  r"(?: (?P<unit>\S+))?$")
OPERATORS = {"<=": float.__le__, ">=": float.__ge__, "<": float.__lt__, ">": float.__gt__}
SIGNS = {"<=": "≤", ">=": "≥", "<": "<", ">": ">"}


def rows(benchmark: str, text: str) -> list[tuple[str, str, str, str]]:
    """(figure, ratio, goal, met) for each comparison line of one benchmark's output."""
    found = []
    for line in text.splitlines():
        match = COMPARISON.match(line.strip())
        if not match:
            continue
        m = match.groupdict()
        figure = (f"{benchmark}: {m['subject']} {m['subject_value']} {m['subject_unit']} / "
                  f"{m['baseline']} {m['baseline_value']} {m['baseline_unit']}")
        goal = GOAL.match(m["goal"])
        if goal is None:  # "no goal"
            found.append((figure, m["ratio"], "—", "—"))
            continue
        g = goal.groupdict()
        if g["on"]:  # a goal on the subject's own figure
            measured = float(m["subject_value"])
            spelled = f"{g['on'].strip()} {SIGNS[g['op']]} {g['limit']} {g['unit'] or ''}".strip()
        else:
            measured = float(m["ratio"])
            spelled = f"{g['note'] + ' ' if g['note'] else ''}{SIGNS[g['op']]} {g['limit']}"
        met = "yes" if OPERATORS[g["op"]](measured, float(g["limit"])) else "**no**"
        found.append((figure, m["ratio"], spelled, met))
    return found


def main(paths: list[str]) -> int:
    table = ["| figure | ratio | goal | met |", "|---|---|---|---|"]
    silent = []
    for path in map(pathlib.Path, paths):
        found = rows(path.stem, path.read_text(encoding="utf-8", errors="replace"))
        if not found:
            silent.append(path.stem)
        table += [f"| {figure} | {ratio} | {goal} | {met} |" for figure, ratio, goal, met in found]
    print("\n".join(table))
    for name in silent:
        print(f"\n{name}: printed no comparison line", file=sys.stderr)
    return 1 if silent else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
