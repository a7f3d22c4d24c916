#!/usr/bin/env python3
"""Every catalogue of po/LINGUAS is complete and keeps the English text's places: it has every text of the
template, msgfmt --check passes, no entry is untranslated or fuzzy, and each translation has the same %1%-style places (and as many literal %%)
as its message id and no lone %, so that no text shows a raw place or loses a value.
    CheckCatalogues.py PO_DIR"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from po_entries import entries  # noqa: E402

po_dir = sys.argv[1]
failures = []


def places(text):
    return sorted(re.findall(r"%\d+%", text)), text.count("%%")


template = {(context, english) for context, english, _, _ in entries(po_dir + "/taliska-updater.pot")}
for lang in open(po_dir + "/LINGUAS").read().split():
    path = "%s/%s.po" % (po_dir, lang)
    # Every text of the template is in the catalogue (a new text not yet merged would stay English).
    for context, english in sorted(template - {(c, e) for c, e, _, _ in entries(path)}, key=str):
        failures.append("%s: %r%s is missing" % (lang, english[:50], " (%s)" % context if context else ""))
    run = subprocess.run(["msgfmt", "--check", "--statistics", "-o", "/dev/null", path], capture_output=True, text=True)
    if run.returncode != 0:
        failures.append("%s: msgfmt --check: %s" % (lang, run.stderr.strip()))
    for context, english, translated, fuzzy in entries(path):
        what = "%s: %r%s" % (lang, english[:50], " (%s)" % context if context else "")
        forms = translated if isinstance(translated, list) else [translated]
        if not forms or not all(forms) or fuzzy:
            failures.append(what + " is not translated")
        elif any(places(english) != places(form) for form in forms):
            failures.append("%s keeps other places: %r" % (what, translated))
        elif any("%" in re.sub(r"%\d+%|%%", "", form) for form in forms):
            # The formatter reads a lone % as the start of a directive it does not know: the text would be lost.
            failures.append("%s has a lone %%: %r" % (what, translated))
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
