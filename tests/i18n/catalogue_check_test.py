#!/usr/bin/python3
"""po/catalogue.py check on a planted tree: it must name the text en.po lacks,
the untranslated and the fuzzy one, the entry no source uses and the obsolete
one, and pass once the catalogue is right."""
import os
import subprocess
import sys
import tempfile

CHECKER = sys.argv[1]

SOURCE = '''#include "i18n/Translate.h"
const char* a = Tr("перевод есть");
const char* b = Tr("нет в каталоге");
const char* c = TrN("%d файл", "%d файла", "%d файлов", 3);
const char* d = TrC("меню", "Вид");
const char* e = Tr("без перевода");
const char* f = Tr("неточный");
'''

HEADER = '''msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\\n"
"Plural-Forms: nplurals=2; plural=(n != 1);\\n"

'''

GOOD = '''msgid "перевод есть"
msgstr "translated"

msgid "нет в каталоге"
msgstr "in the catalogue"

msgid "%d файл"
msgid_plural "%d файла"
msgstr[0] "%d file"
msgstr[1] "%d files"

msgctxt "меню"
msgid "Вид"
msgstr "View"

msgid "без перевода"
msgstr "untranslated no more"

msgid "неточный"
msgstr "fuzzy no more"
'''

BAD = '''msgid "перевод есть"
msgstr "translated"

msgid "%d файл"
msgid_plural "%d файла"
msgstr[0] "%d file"
msgstr[1] ""

msgid "Вид"
msgstr "View without its context"

msgid "без перевода"
msgstr ""

#, fuzzy
msgid "неточный"
msgstr "fuzzy"

msgid "больше не нужен"
msgstr "no longer used"

#~ msgid "давно удален"
#~ msgstr "long gone"
'''


def run(root, po_text):
    po = os.path.join(root, "en.po")
    with open(po, "w", encoding="utf-8") as f:
        f.write(HEADER + po_text)
    done = subprocess.run([sys.executable, CHECKER, "check", "--root", root, "--po", po],
                          capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


with tempfile.TemporaryDirectory() as root:
    os.makedirs(os.path.join(root, "model"))
    with open(os.path.join(root, "model", "Planted.cpp"), "w", encoding="utf-8") as f:
        f.write(SOURCE)
    rc, out = run(root, GOOD)
    assert rc == 0, out
    rc, out = run(root, BAD)
    assert rc != 0, out
    expected = [
        "missing from en.po: 'нет в каталоге' (model/Planted.cpp:3)",
        "untranslated in en.po: '%d файл' / '%d файла'",
        "missing from en.po: [меню] 'Вид'",
        "unused entry in en.po (no source has it): 'Вид'",
        "untranslated in en.po: 'без перевода'",
        "fuzzy translation in en.po: 'неточный'",
        "unused entry in en.po (no source has it): 'больше не нужен'",
        "unused (obsolete) entry in en.po: 'давно удален'",
    ]
    for line in expected:
        assert line in out, f"{line!r} not said:\n{out}"
    assert "перевод есть" not in out, out
print("the checker names every missing and unused entry")
