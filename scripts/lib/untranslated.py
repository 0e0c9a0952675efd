#!/usr/bin/env python3
"""Lists the texts of a .ts file that have no English yet.

    untranslated.py FILE.ts CHECK

A text lacks English while its entry is unfinished, vanished or obsolete, or
its translation is empty. A count's entry (numerus="yes") needs both English
forms, one and other ("1 file", "2 files"), and neither may be empty.
With CHECK=1, exits 1 when any text lacks English.
"""
import sys
import xml.etree.ElementTree as ET

ENGLISH_FORMS = 2


def missing_texts(path):
    missing = []
    for ctx in ET.parse(path).getroot().iter('context'):
        name = ctx.findtext('name')
        for msg in ctx.iter('message'):
            tr = msg.find('translation')
            if tr is None or tr.get('type') in ('unfinished', 'vanished', 'obsolete'):
                done = False
            elif msg.get('numerus') == 'yes':
                forms = [f.text or '' for f in tr.iter('numerusform')]
                done = len(forms) == ENGLISH_FORMS and all(f.strip() for f in forms)
            else:
                done = bool((tr.text or '').strip())
            if not done:
                missing.append(f'  {name}: {msg.findtext("source")!r}')
    return missing


def main():
    missing = missing_texts(sys.argv[1])
    if not missing:
        print('Every text has its English translation.')
        return 0
    print(f'{len(missing)} texts without English in translations/korvel_en.ts:')
    print('\n'.join(missing))
    if sys.argv[2] == '1':
        print('Run scripts/update-translations and write their English (translations/README.md says how).')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
