#!/usr/bin/env bash
# Fails when a text of the sources has no finished translation in a Qt Linguist file.
#   translations_complete.sh LUPDATE TS_FILE INCLUDE_DIR SOURCE...
# (The include folder lets lupdate see the namespaces the classes are declared in.)
set -euo pipefail
lupdate=$1 ts=$2 include=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy="$work/$(basename "$ts")"
cp "$ts" "$copy"
"$lupdate" -silent -no-obsolete -locations none -I "$include" "$@" -ts "$copy" >"$work/lupdate.log" 2>&1 || { cat "$work/lupdate.log"; exit 1; }
python3 - "$copy" <<'PY'
import sys
import xml.etree.ElementTree as ET
bad = []
for message in ET.parse(sys.argv[1]).getroot().iter('message'):
    translation = message.find('translation')
    if translation is None or translation.get('type') in ('unfinished',) or not (translation.text or '').strip():
        bad.append(message.find('source').text)
for text in bad:
    print('not translated:', repr(text))
print(f'{len(bad)} text(s) without a finished translation')
sys.exit(1 if bad else 0)
PY
