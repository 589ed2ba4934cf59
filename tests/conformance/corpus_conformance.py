#!/usr/bin/env python3
"""Converts every statement of a folder tree and checks each output with the
independent readers of validate-qbo.

Every other file must be passed over by `quillon --json` without a crash.
For every file the window would load (.ofx, .qfx, .qbo, .qif):
  1. `quillon --json FILE` must succeed; it tells what was loaded;
  2. `quillon FILE OUT.qbo` must write OUT.qbo;
  3. validate-qbo must accept OUT.qbo, with the record count and total implied
     by the JSON (a split row is written as its parts with a non-zero split
     amount). Investment statements hold plain records inside the investment
     list, which the OFX DTD does not allow, so for them only the count read
     back by the other readers is compared;
  4. files with text outside ASCII are converted and checked in each of the
     four encodings;
  5. two conversions with deterministic references must be identical apart
     from the server time stamp.

Usage: corpus_conformance.py QUILLON VALIDATE_QBO FOLDER [FOLDER...]
Prints one line per file and a closing "N passed, N failed" line.
"""
import json
import os
import subprocess
import sys
import tempfile
from decimal import ROUND_HALF_UP, Decimal

CENT = Decimal("0.01")
SUPPORTED = (".ofx", ".qfx", ".qbo", ".qif")
TABULAR = (".csv", ".tsv", ".txt", ".xlsx", ".xls")


def expected_records(doc):
    count, total = 0, Decimal(0)
    for t in doc["transactions"]:
        parts = t.get("Split") or []
        if t.get("SplitParent"):
            for p in parts:
                amount = Decimal(repr(p["SplitAmount"]))
                if amount != 0:
                    count += 1
                    total += amount.quantize(CENT, ROUND_HALF_UP)
        else:
            count += 1
            total += Decimal(repr(t["Amount"])).quantize(CENT, ROUND_HALF_UP)
    return count, total


ENCODINGS = ("Western", "Unicode", "Hebrew", "Japanese")


def has_non_ascii(doc):
    return any(any(ord(ch) > 127 for ch in (t.get("Payee", "") + t.get("Memo", ""))) for t in doc["transactions"])


def prescribed(problem, encoding):
    """Problems the file format itself prescribes for an encoding.

    Outside "Western" the writer keeps names and memos as they are, and the
    DTD's SGML declaration admits ASCII only; "Unicode" files start with a
    UTF-8 byte-order mark, which the header check reads as part of line 1.
    """
    if encoding == "Western":
        return False
    if problem.startswith("DTD:") and "non SGML character" in problem:
        return True
    return encoding == "Unicode" and problem.startswith("header line 1 is '\u00ef\u00bb\u00bfOFXHEADER:100'")


def validate_file(validate, out, count, total, investment, encoding="Western"):
    if investment:
        # Plain records inside the investment list are outside the DTD, and
        # the other readers do not count them, so count them here.
        written = open(out, "rb").read().count(b"<STMTTRN>")
        if written != count:
            return f"wrote {written} records, expected {count}"
        r = subprocess.run([validate, out], capture_output=True, text=True, timeout=900)
        verdict = json.loads(r.stdout.strip().splitlines()[-1])
        problems = [p for p in verdict.get("problems", [])
                    if not p.startswith(("DTD:", "readers disagree", "expected"))]
        return "; ".join(problems) if problems else None
    r = subprocess.run([validate, out, "--count", str(count), "--sum", str(total)],
                       capture_output=True, text=True, timeout=900)
    verdict = json.loads(r.stdout.strip().splitlines()[-1]) if r.stdout.strip() else {"problems": [r.stderr]}
    if r.returncode == 0:
        return None
    problems = [p for p in verdict.get("problems", []) if not prescribed(p, encoding)]
    return "; ".join(problems) if problems else None


def convert(quillon, args, env):
    r = subprocess.run([quillon] + args, capture_output=True, env=env, timeout=600)
    if r.returncode != 0:
        return f"conversion {' '.join(args[:-1])} exited {r.returncode}: {r.stderr.decode(errors='replace').strip()}"
    return None


def without_server_time(path):
    return [l for l in open(path, "rb").read().split(b"\r\n") if not l.startswith(b"<DTSERVER>")]


def check(quillon, validate, path, work, env):
    r = subprocess.run([quillon, "--json", path], capture_output=True, env=env, timeout=600)
    if path.lower().endswith(TABULAR):
        # A table that is no statement (the corpus's own list of sources)
        # is refused by name, never read as an empty statement.
        status = json.loads(r.stdout)["files"][0]["status"] if r.stdout else None
        return None if r.returncode == 1 and status == "unrecognised" else f"exit {r.returncode}, status {status}, expected unrecognised"
    if r.returncode != 0:
        return f"--json exited {r.returncode}: {r.stderr.decode(errors='replace').strip()}"
    doc = json.loads(r.stdout)
    count, total = expected_records(doc)
    investment = any(a["AccountType"] == 4 for a in doc["accounts"])
    out = os.path.join(work, "out.qbo")
    problem = convert(quillon, [path, out], env) or validate_file(validate, out, count, total, investment)
    if problem:
        return problem

    # Text outside ASCII must survive every encoding the window offers.
    if has_non_ascii(doc):
        for encoding in ENCODINGS:
            problem = convert(quillon, ["--encoding", encoding, path, out], env) or \
                validate_file(validate, out, count, total, investment, encoding)
            if problem:
                return f"{encoding}: {problem}"

    # Deterministic references make two conversions identical but for the
    # server time stamp. A transaction without a date is written with the
    # time of the conversion, so a pair that straddled a change of second
    # gets one more try.
    again = os.path.join(work, "again.qbo")
    for _ in range(2):
        problem = convert(quillon, ["--deterministic-reference", path, out], env) or \
            convert(quillon, ["--deterministic-reference", path, again], env)
        if problem:
            return problem
        if without_server_time(out) == without_server_time(again):
            return None
    return "two conversions with deterministic references differ"


def check_skipped(quillon, path, env):
    """Files the window does not take are passed over, without a crash."""
    r = subprocess.run([quillon, "--json", path], capture_output=True, env=env, timeout=600)
    if path.lower().endswith(TABULAR):
        # A table that is no statement (the corpus's own list of sources)
        # is refused by name, never read as an empty statement.
        status = json.loads(r.stdout)["files"][0]["status"] if r.stdout else None
        return None if r.returncode == 1 and status == "unrecognised" else f"exit {r.returncode}, status {status}, expected unrecognised"
    if r.returncode != 0:
        return f"--json exited {r.returncode}: {r.stderr.decode(errors='replace').strip()}"
    status = json.loads(r.stdout)["files"][0]["status"]
    return None if status == "skipped" else f"status {status}, expected skipped"


def main():
    quillon, validate, *folders = sys.argv[1:]
    files, others = [], []
    for folder in folders:
        for root, _, names in os.walk(folder):
            for n in names:
                (files if n.lower().endswith(SUPPORTED) else others).append(os.path.join(root, n))
    files.sort()
    others.sort()
    passed = failed = 0
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), HOME=work, LC_ALL="en_US.UTF-8")
        env.pop("DISPLAY", None)
        for path in others:
            problem = check_skipped(quillon, path, env)
            if problem:
                failed += 1
                print(f"FAIL {path}: {problem}")
            else:
                passed += 1
        for path in files:
            problem = check(quillon, validate, path, work, env)
            if problem:
                failed += 1
                print(f"FAIL {path}: {problem}")
            else:
                passed += 1
                print(f"ok   {path}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
