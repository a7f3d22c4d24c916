"""The entries of a gettext catalogue or template, for the tests' scripts: (context, id, translation, fuzzy)
of every entry but the header; a counted entry's translation is the list of its plural forms. The quoted strings are read as literals, never run."""
import ast
import re


def entries(path):
    text = open(path, encoding="utf-8").read()
    for block in text.strip().split("\n\n"):
        fields, key, fuzzy = {}, None, False
        for line in block.splitlines():
            if line.startswith("#,") and "fuzzy" in line:
                fuzzy = True
            m = re.match(r'^(msgctxt|msgid_plural|msgid|msgstr(?:\[\d+\])?) (".*")$', line)
            if m:
                key = m.group(1)
                fields[key] = ast.literal_eval(m.group(2))
            elif line.startswith('"') and key:
                fields[key] += ast.literal_eval(line)
        if fields.get("msgid"):
            if "msgid_plural" in fields:
                forms = [fields[k] for k in sorted(k for k in fields if k.startswith("msgstr["))]
                yield fields.get("msgctxt"), fields["msgid"], forms, fuzzy
            else:
                yield fields.get("msgctxt"), fields["msgid"], fields.get("msgstr", ""), fuzzy
