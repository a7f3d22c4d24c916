#!/usr/bin/env python3
"""Makes a pseudo-language from the template: every text 40 % longer than its English (its letters
doubled from the start until it is), its %1%-style places and line breaks kept, compiled for gettext as
OUT/<lang>/LC_MESSAGES/taliska-updater.mo. A layout that holds it holds the longer real languages.
    pseudo-language.py POT OUT LANG"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import po_entries  # noqa: E402

pot, out, lang = sys.argv[1:4]


def longer(english):
    """Each letter run grows by repeating its letters in turn; a text without letters gets an ellipsis."""
    target = int(len(english) * 1.4 + 0.999)
    parts = re.split(r"(%\d+%|%%|\n)", english)
    growing = [k for k, p in enumerate(parts) if any(c.isalpha() for c in p) and not re.fullmatch(r"%\d+%|%%", p)]
    if not growing:
        return english + "\u2026" * (target - len(english))
    result = list(parts)
    grown, step = len(english), 0
    while grown < target:
        k = growing[step % len(growing)]
        letters = [c for c in parts[k] if c.isalpha()]
        result[k] += letters[(step // len(growing)) % len(letters)]
        grown += 1
        step += 1
    return "".join(result)


def quote(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


entries = []
for context, english, _, _ in po_entries.entries(pot):
    entry = "msgctxt %s\n" % quote(context) if context is not None else ""
    entry += "msgid %s\nmsgstr %s\n" % (quote(english), quote(longer(english)))
    entries.append(entry)
po = 'msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n\n' + "\n".join(entries)
folder = "%s/%s/LC_MESSAGES" % (out, lang)
subprocess.run(["mkdir", "-p", folder], check=True)
subprocess.run(["msgfmt", "-o", folder + "/taliska-updater.mo", "-"], input=po, text=True, check=True)
