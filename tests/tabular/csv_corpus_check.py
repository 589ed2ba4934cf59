#!/usr/bin/env python3
"""Reads every bank export of a CSV corpus with no set-up and checks the reading.

For each row of the corpus's expected.tsv:
  1. `quillon --json FILE` must load the file and give exactly the expected
     transaction count, signed sum, first and last date, and the dates of the
     first and last row in file order;
  2. `quillon FILE OUT.qbo` must write OUT.qbo, and validate-qbo must accept it
     with the same count and sum.
Every run has its own HOME and XDG folders and a deadline.

Usage: csv_corpus_check.py QUILLON VALIDATE_QBO CORPUS_FOLDER
"""
import csv
import json
import os
import subprocess
import sys
import tempfile
from decimal import ROUND_HALF_UP, Decimal

DEADLINE = 60


def private_env(root):
    env = dict(os.environ)
    for key in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
        path = os.path.join(root, key.lower())
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[key] = path
    env["QT_QPA_PLATFORM"] = "offscreen"
    return env


def check(quillon, validate, folder, row, root):
    name = row["file"]
    path = os.path.join(folder, "files", name)
    env = private_env(os.path.join(root, name))
    run = subprocess.run([quillon, "--json", path], capture_output=True, env=env, timeout=DEADLINE)
    if run.returncode != 0:
        return "--json exit %d: %s" % (run.returncode, run.stderr.decode(errors="replace").strip())
    doc = json.loads(run.stdout)
    txns = doc["transactions"]
    count = len(txns)
    total = sum((Decimal(repr(t["Amount"])).quantize(Decimal("0.01"), ROUND_HALF_UP) for t in txns), Decimal(0))
    dates = [t["Date"][:10] for t in txns]
    got = {
        "n_txn": str(count),
        "sum_amount": "%.2f" % total,
        "date_min": min(dates) if dates else "",
        "date_max": max(dates) if dates else "",
        "date_first_in_file": dates[0] if dates else "",
        "date_last_in_file": dates[-1] if dates else "",
    }
    problems = []
    for key, value in got.items():
        want = row[key]
        if key == "sum_amount":
            want = "%.2f" % Decimal(want)
        if value != want:
            problems.append("%s %s, expected %s" % (key, value, want))
    if problems:
        return "; ".join(problems)
    out = os.path.join(root, name + ".qbo")
    conv = subprocess.run([quillon, path, out], capture_output=True, env=env, timeout=DEADLINE)
    if conv.returncode != 0 or not os.path.exists(out):
        return "conversion exit %d: %s" % (conv.returncode, conv.stderr.decode(errors="replace").strip())
    val = subprocess.run([validate, "--count", str(count), "--sum", "%.2f" % total, out], capture_output=True,
                         timeout=DEADLINE)
    if val.returncode != 0:
        return "validate-qbo: " + (val.stdout + val.stderr).decode(errors="replace").strip()
    return None


def main():
    quillon, validate, folder = sys.argv[1:4]
    expected = os.path.join(folder, "expected.tsv")
    if not os.path.exists(expected):
        print("no corpus at %s; nothing to check" % folder)
        return 0
    failed = passed = 0
    with tempfile.TemporaryDirectory() as root, open(expected, newline="", encoding="utf-8") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            try:
                problem = check(quillon, validate, folder, row, root)
            except subprocess.TimeoutExpired:
                problem = "no answer within %d seconds" % DEADLINE
            if problem:
                failed += 1
                print("FAIL %s: %s" % (row["file"], problem))
            else:
                passed += 1
                print("ok   %s" % row["file"])
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
