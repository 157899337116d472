#!/usr/bin/env python3
"""The facts of the documentation: every number and every code name its pages give.

  facts.py list FILE...              prints the facts of the files, one a line, in order, each once
  facts.py check FACTS FILE...       every fact listed in FACTS is in one of the files; else says
                                     which are missing and exits with 1

A number is a run of digits with its decimal point, thousands separators, unit or per cent sign
("1,000", "2.5", "16 ms", "12 %"); a code name is what stands in backticks, an option ("--gpu"), a
variable ("QUILTDECK_OPEN") or a path ("tests/smoke/wall_smoke.sh"). A fact is looked for as it
stands, spaces and line breaks counting as one blank."""
import re
import sys

NUMBER = re.compile(r"(?<![\w.])\d+(?:[.,]\d+)*(?:\s?(?:%|ms|s|MiB|KiB|GiB|MB|kB|KB|GB|pt|px|dpi))?(?![\w])")
CODE = re.compile(r"`([^`\n]+)`")
OPTION = re.compile(r"(?<![\w-])--[a-z][a-z0-9-]+")
VARIABLE = re.compile(r"\b[A-Z][A-Z0-9]*_[A-Z0-9_]+\b")
PATH = re.compile(r"(?<![\w/.])(?:[\w.-]+/)+[\w.-]+\.(?:sh|cpp|h|md|py|png|json|txt|jsonl)\b")


def flat(text):
    return re.sub(r"\s+", " ", text)


def facts(text):
    text = flat(text)
    found = []
    for pattern, group in ((CODE, 1), (OPTION, 0), (VARIABLE, 0), (PATH, 0), (NUMBER, 0)):
        for match in pattern.finditer(text):
            fact = match.group(group).strip()
            if fact and fact not in found:
                found.append(fact)
    return found


def main(argv):
    if len(argv) >= 3 and argv[1] == "list":
        text = "\n".join(open(name, encoding="utf-8").read() for name in argv[2:])
        for fact in facts(text):
            print(fact)
        return 0
    if len(argv) >= 4 and argv[1] == "check":
        wanted = [line.rstrip("\n") for line in open(argv[2], encoding="utf-8") if line.strip()]
        text = flat("\n".join(open(name, encoding="utf-8").read() for name in argv[3:]))
        missing = [fact for fact in wanted if fact not in text]
        for fact in missing:
            print("missing: " + fact)
        print(f"{len(wanted) - len(missing)} of {len(wanted)} facts found")
        return 1 if missing else 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
