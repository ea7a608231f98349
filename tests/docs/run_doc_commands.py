#!/usr/bin/python3
"""Runs every command block of the README and of docs/ and checks the outputs
they quote.

Every fenced block has a language:
  console  lines "$ COMMAND" are run with bash, one after another, in one
           temporary folder; the lines after a command up to the next one are
           its standard output, exactly ("…" alone on a line stands for any
           lines).  Standard error is not compared (progress, warnings).
  pycon    a Python session (">>> ", "... "), run by doctest.
  sh       commands run with bash (set -e) in the temporary folder, output
           not compared.
  text, csv, toml, ini, cpp  not commands: not run.
A block that must not run here (it starts the window, installs into the
system, runs for an hour) says why in an HTML comment on the line before it:
<!-- not run: REASON -->.  A text block that renders a program's usage says
so on the line before it, <!-- the options of: COMMAND -->: the options it
names ("--word") are those COMMAND prints, no more and no fewer.

The temporary folder holds links to the build folder as "build" (so that
"build/cli/klystron-batch" works as from the source folder) and to the
source's examples/ and tests/.  Usage: run_doc_commands.py SOURCE BUILD
"""
import doctest
import os
import re
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```(\S*)\s*$")
NOT_RUN = re.compile(r"^<!-- not run: .+ -->$")
OPTIONS_OF = re.compile(r"^<!-- the options of: (.+) -->$")
OPTION = re.compile(r"(?<![\w-])--[a-z][a-z0-9-]*")
TEXT_LANGUAGES = {"text", "csv", "toml", "ini", "cpp"}


def blocks(path):
    """(line number, language, lines, the comment before it) of each fenced block."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    found = []
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        start, language = i, m.group(1)
        j = i + 1
        while j < len(lines) and lines[j].rstrip() != "```":
            j += 1
        before = lines[start - 1].strip() if start > 0 else ""
        found.append((start + 1, language, lines[start + 1:j], before))
        i = j + 1
    return found


def matches(expected, actual):
    """Line by line; "…" alone on an expected line matches any lines."""
    if not expected:
        return not actual
    if expected[0] == "…":
        return any(matches(expected[1:], actual[k:]) for k in range(len(actual) + 1))
    return bool(actual) and expected[0] == actual[0] and matches(expected[1:], actual[1:])


def run_console(lines, folder, env, where):
    failures = []
    commands = []
    for line in lines:
        if line.startswith("$ "):
            commands.append([line[2:], []])
        elif commands:
            commands[-1][1].append(line)
        elif line.strip():
            failures.append(f"{where}: output before any command: {line!r}")
    for command, expected in commands:
        while expected and not expected[-1].strip():
            expected.pop()
        done = subprocess.run(["bash", "-c", command], cwd=folder, env=env, capture_output=True,
                              text=True, timeout=600)
        actual = done.stdout.rstrip("\n").split("\n") if done.stdout else []
        if done.returncode != 0:
            failures.append(f"{where}: `{command}` exited with {done.returncode}: {done.stderr}")
        elif not matches(expected, actual):
            failures.append(f"{where}: `{command}` printed\n" + "\n".join(actual) +
                            "\ninstead of\n" + "\n".join(expected))
    return failures


def check_options(lines, command, folder, env, where):
    done = subprocess.run(["bash", "-c", command], cwd=folder, env=env, capture_output=True,
                          text=True, timeout=60)
    if done.returncode != 0:
        return [f"{where}: `{command}` exited with {done.returncode}: {done.stderr}"]
    shown, printed = set(OPTION.findall("\n".join(lines))), set(OPTION.findall(done.stdout))
    failures = []
    if printed - shown:
        failures.append(f"{where}: lacks {', '.join(sorted(printed - shown))} of `{command}`")
    if shown - printed:
        failures.append(f"{where}: names {', '.join(sorted(shown - printed))}, "
                        f"which `{command}` does not")
    return failures


def run_sh(lines, folder, env, where):
    done = subprocess.run(["bash", "-e", "-c", "\n".join(lines)], cwd=folder, env=env,
                          capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        return [f"{where}: exited with {done.returncode}: {done.stdout}{done.stderr}"]
    return []


def run_pycon(lines, folder, env, where):
    # doctest in a child, so that the module is imported as a user imports it.
    script = ("import doctest, sys\n"
              "test = doctest.DocTestParser().get_doctest(sys.stdin.read(), {}, 'doc', 'doc', 0)\n"
              "runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS | "
              "doctest.NORMALIZE_WHITESPACE)\n"
              "runner.run(test)\n"
              "sys.exit(1 if runner.failures else 0)\n")
    done = subprocess.run(["/usr/bin/python3", "-c", script], input="\n".join(lines) + "\n",
                          cwd=folder, env=env, capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        return [f"{where}: {done.stdout}{done.stderr}"]
    return []


def main():
    source, build = (os.path.abspath(p) for p in sys.argv[1:3])
    pages = [os.path.join(source, "README.md")]
    docs = os.path.join(source, "docs")
    pages += sorted(os.path.join(docs, name) for name in os.listdir(docs) if name.endswith(".md"))
    failures = []
    ran = 0
    for page in pages:
        with tempfile.TemporaryDirectory(prefix="doc-commands-") as folder:
            os.symlink(build, os.path.join(folder, "build"))
            for name in ("examples", "tests"):
                os.symlink(os.path.join(source, name), os.path.join(folder, name))
            env = dict(os.environ, LC_ALL="C.UTF-8", PYTHONPATH=os.path.join(build, "python"),
                       QT_QPA_PLATFORM="offscreen")
            env.pop("KLYSTRON_THREADS", None)
            for line, language, lines, before in blocks(page):
                where = f"{os.path.relpath(page, source)}:{line}"
                options_of = OPTIONS_OF.match(before)
                if options_of:
                    ran += 1
                    failures += check_options(lines, options_of.group(1), folder, env, where)
                    continue
                if NOT_RUN.match(before) or language in TEXT_LANGUAGES:
                    continue
                ran += 1
                if language == "console":
                    failures += run_console(lines, folder, env, where)
                elif language == "sh":
                    failures += run_sh(lines, folder, env, where)
                elif language == "pycon":
                    failures += run_pycon(lines, folder, env, where)
                else:
                    failures.append(f"{where}: a block needs a language (console, pycon, sh, "
                                    f"text, …) or <!-- not run: REASON --> before it; has "
                                    f"{language!r}")
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{ran} command blocks run, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
