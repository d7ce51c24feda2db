"""table.py reads the comparison lines the benchmarks print, each with its goal."""

from __future__ import annotations

import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import table  # noqa: E402

CASES = [
    ("CxSendCommand 271290 frames/s, raw send() 281394 frames/s, ratio 1.01 (goal >= 0.9)",
     "b: CxSendCommand 271290 frames/s / raw send() 281394 frames/s", "1.01", "≥ 0.9", "yes"),
    ("render 11.6 ms, one 30 Hz frame 33.3 ms, ratio 0.35 (goal <= 0.5)",
     "b: render 11.6 ms / one 30 Hz frame 33.3 ms", "0.35", "≤ 0.5", "yes"),
    ("through the relay 15049 round trips/s, direct 40072 round trips/s, ratio 2.64 (time ratio, goal <= 2.2)",
     "b: through the relay 15049 round trips/s / direct 40072 round trips/s", "2.64", "time ratio ≤ 2.2", "**no**"),
    ("assembler 0.80 GB/s, memcpy 0.20 GB/s, ratio 4.00 (goal: assembler >= 1 GB/s)",
     "b: assembler 0.80 GB/s / memcpy 0.20 GB/s", "4.00", "assembler ≥ 1 GB/s", "**no**"),
    ("raw layer (ctypes) 95566 calls/s, C 168826 calls/s, ratio 0.57 (no goal)",
     "b: raw layer (ctypes) 95566 calls/s / C 168826 calls/s", "0.57", "—", "—"),
]


@pytest.mark.parametrize("line, figure, ratio, goal, met", CASES, ids=[c[2] for c in CASES])
def test_a_comparison_line_gives_its_figures_ratio_goal_and_whether_met(line, figure, ratio, goal, met) -> None:
    assert table.rows("b", f"Benchmark  Time  CPU\n{line}\nframe: 48 bytes\n") == [(figure, ratio, goal, met)]


def test_a_benchmark_without_a_comparison_line_fails_the_table(tmp_path, capsys) -> None:
    (tmp_path / "quiet.txt").write_text("Benchmark  Time  CPU\n")
    (tmp_path / "loud.txt").write_text(CASES[0][0] + "\n")
    assert table.main([str(tmp_path / "quiet.txt"), str(tmp_path / "loud.txt")]) == 1
    out, err = capsys.readouterr()
    assert "| loud: CxSendCommand" in out and "quiet: printed no comparison line" in err
