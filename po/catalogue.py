#!/usr/bin/python3
"""The translation catalogue's tools.

  catalogue.py pot --root SRC --output FILE   the template from today's sources (xgettext)
  catalogue.py check --root SRC               fails naming every text of the sources that
                                              en.po lacks (or has untranslated or fuzzy), and
                                              every entry of en.po the sources no longer use
  catalogue.py json --po FILE --output FILE [--only-from web/]
                                              the English texts as JSON, for the web page
  catalogue.py desktop --template IN --output FILE
                                              the desktop entry: the template's Russian
                                              texts under KEY[ru], their English under KEY

The Russian texts are the msgids; po/en.po holds their English.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

# The folders whose sources hold texts a user sees; tests are not among them.
FOLDERS = ["i18n", "model", "files", "explore", "graphs", "cli", "python", "res",
           "toolkit", "ui", "web", "packaging"]
SKIP_PARTS = {"tests", "bench", "compat", "node_modules", "vendor"}
COMMON = ["--from-code=UTF-8", "--no-wrap", "--sort-by-file", "--add-comments=TRANSLATORS:",
          "--package-name=klystron", "--msgid-bugs-address=klystron@example.org", "-k"]
KEYWORDS = {
    "C++": ["Tr", "TrC:1c,2", "TrN:1,2", "TrNoop", "TrIn:2"],
    "Python": ["_tr", "_trn:1,2"],
    "JavaScript": ["Tr", "TrN:1,2"],
    "Desktop": ["Name", "GenericName", "Comment", "Keywords"],
}
EXTENSIONS = {".cpp": "C++", ".h": "C++", ".py": "Python", ".js": "JavaScript",
              ".in": "Desktop"}
DESKTOP_KEYS = ("Name", "GenericName", "Comment", "Keywords")


def sources(root):
    found = {}
    for folder in FOLDERS:
        for path, dirs, files in os.walk(os.path.join(root, folder)):
            dirs[:] = sorted(d for d in dirs if d not in SKIP_PARTS and not d.startswith("."))
            for name in sorted(files):
                language = EXTENSIONS.get(os.path.splitext(name)[1])
                if language == "Desktop" and not name.endswith(".desktop.in"):
                    continue
                # texts.js is made from the catalogue, not a source of it.
                if language and name != "texts.js":
                    found.setdefault(language, []).append(
                        os.path.relpath(os.path.join(path, name), root))
    return found


def make_pot(root, output):
    if os.path.exists(output):
        os.remove(output)
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    for language, files in sorted(sources(root).items()):
        command = ["xgettext", "--language=" + language, *COMMON,
                   *("--keyword=" + k for k in KEYWORDS[language]),
                   "--output=" + os.path.abspath(output), *files]
        if os.path.exists(output):
            command.append("--join-existing")
        subprocess.run(command, cwd=root, check=True)
    if not os.path.exists(output):  # no texts at all
        open(output, "w").close()


def unquote(text):
    # A C string of a .po file, quotes included.
    body = text.strip()[1:-1]
    out, i = [], 0
    escapes = {"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\", "a": "\a", "b": "\b",
               "f": "\f", "v": "\v"}
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body):
            out.append(escapes.get(body[i + 1], body[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


class Entry:
    def __init__(self):
        self.fields = {}
        self.flags = set()
        self.references = []
        self.obsolete = False

    def key(self):
        return (self.fields.get("msgctxt"), self.fields.get("msgid", ""),
                self.fields.get("msgid_plural"))

    def translations(self):
        return [v for k, v in self.fields.items() if k.startswith("msgstr")]


def parse_po(path):
    entries, entry, field = [], Entry(), None

    def finish():
        nonlocal entry, field
        if "msgid" in entry.fields:
            entries.append(entry)
        entry, field = Entry(), None

    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith("#~"):
                if "msgid" in entry.fields and not entry.obsolete:
                    finish()
                entry.obsolete = True
                line = line[2:].lstrip()
                if not line or line.startswith("|"):
                    continue
            elif not line.strip():
                finish()
                continue
            elif line.startswith("#,"):
                if "msgid" in entry.fields:
                    finish()
                entry.flags.update(flag.strip() for flag in line[2:].split(","))
                continue
            elif line.startswith("#:"):
                if "msgid" in entry.fields:
                    finish()
                entry.references += line[2:].split()
                continue
            elif line.startswith("#"):
                if "msgid" in entry.fields:
                    finish()
                continue
            if line.startswith('"'):
                entry.fields[field] += unquote(line)
                continue
            name, _, value = line.partition(" ")
            if name in ("msgctxt", "msgid") and "msgid" in entry.fields and name not in ("msgid_plural",):
                finish()
            field = name
            entry.fields[field] = unquote(value)
    finish()
    return [e for e in entries if e.key() != (None, "", None)]


def describe(key):
    context, msgid, plural = key
    text = repr(msgid)
    if plural is not None:
        text += " / " + repr(plural)
    if context is not None:
        text = "[" + context + "] " + text
    return text


def check(root, po):
    with tempfile.TemporaryDirectory() as work:
        pot = os.path.join(work, "klystron.pot")
        make_pot(root, pot)
        wanted = {e.key(): e for e in parse_po(pot)}
    have = parse_po(po)
    problems = []
    seen = set()
    for entry in have:
        key = entry.key()
        if entry.obsolete:
            problems.append("unused (obsolete) entry in en.po: " + describe(key))
            continue
        if key not in wanted:
            problems.append("unused entry in en.po (no source has it): " + describe(key))
            continue
        seen.add(key)
        where = " (" + " ".join(wanted[key].references[:3]) + ")"
        if "fuzzy" in entry.flags:
            problems.append("fuzzy translation in en.po: " + describe(key) + where)
        elif not entry.translations() or not all(entry.translations()):
            problems.append("untranslated in en.po: " + describe(key) + where)
    for key, entry in wanted.items():
        if key not in seen and not any(e.key() == key for e in have):
            problems.append("missing from en.po: " + describe(key) + " ("
                            + " ".join(entry.references[:3]) + ")")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} problem(s): update po/en.po (see docs/building.md, Translations)")
        return 1
    print(f"en.po translates every text of the sources ({len(wanted)} entries)")
    return 0


def to_json(po, output, only_from=None):
    texts = {}
    for entry in parse_po(po):
        if entry.obsolete or "fuzzy" in entry.flags:
            continue
        if only_from and not any(r.startswith(only_from) for r in entry.references):
            continue
        context, msgid, plural = entry.key()
        key = msgid if context is None else context + "\x04" + msgid
        if plural is not None:
            key += "\0" + plural
            texts[key] = [entry.fields.get("msgstr[0]", ""), entry.fields.get("msgstr[1]", "")]
        elif entry.fields.get("msgstr"):
            texts[key] = entry.fields["msgstr"]
    with open(output + ".tmp", "w", encoding="utf-8") as f:
        f.write("// Made from po/en.po at build time; do not edit.\n'use strict';\n")
        f.write("const ENGLISH_TEXTS = " + json.dumps(texts, ensure_ascii=False, indent=0,
                                                       sort_keys=True) + ";\n")
    os.replace(output + ".tmp", output)


def english_texts(po):
    return {e.fields["msgid"]: e.fields.get("msgstr", "") for e in parse_po(po)
            if not e.obsolete and "fuzzy" not in e.flags and "msgctxt" not in e.fields
            and "msgid_plural" not in e.fields}


def desktop(po, template, output):
    # The unlocalised key is what every locale without a key of its own
    # reads: English there, as the program speaks
    # English to every locale but Russian (and C); Russian under [ru].
    english = english_texts(po)
    lines = []
    with open(template, encoding="utf-8") as f:
        for line in f.read().splitlines():
            key, equals, value = line.partition("=")
            if equals and key in DESKTOP_KEYS:
                if value not in english or not english[value]:
                    raise SystemExit(f"{template}: {key}: no English in {po}: {value!r}")
                lines += [f"{key}={english[value]}", f"{key}[ru]={value}"]
            else:
                lines.append(line)
    with open(output + ".tmp", "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(output + ".tmp", output)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("command", choices=["pot", "check", "json", "desktop"])
    parser.add_argument("--template")
    parser.add_argument("--only-from", help="json: only the texts of sources under this path")
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--po")
    parser.add_argument("--output")
    args = parser.parse_args()
    po = args.po or os.path.join(args.root, "po", "en.po")
    if args.command == "pot":
        make_pot(args.root, args.output)
        return 0
    if args.command == "desktop":
        desktop(po, args.template, args.output)
        return 0
    if args.command == "json":
        to_json(po, args.output, args.only_from)
        return 0
    return check(args.root, po)


if __name__ == "__main__":
    sys.exit(main())
