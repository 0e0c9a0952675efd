#!/usr/bin/env bash
# A count's entry lacks English while either of its two forms is empty or
# missing; one with both forms, and a plain entry, pass.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/t.ts" <<'TS'
<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Probe</name>
    <message numerus="yes">
        <source>完整的 %n 个文件</source>
        <translation>
            <numerusform>%n whole file</numerusform>
            <numerusform>%n whole files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>缺复数的 %n 个文件</source>
        <translation>
            <numerusform>%n file</numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>只有一种形式的 %n 个文件</source>
        <translation>
            <numerusform>%n file</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>空的 %n 个文件</source>
        <translation/>
    </message>
    <message>
        <source>普通文字</source>
        <translation>Plain text</translation>
    </message>
</context>
</TS>
TS
status=0
out=$(python3 "$root/scripts/lib/untranslated.py" "$work/t.ts" 1) || status=$?
echo "$out"
fail() { echo "FAIL: $*"; exit 1; }
[ $status -eq 1 ] || fail "exit status $status, expected 1"
for text in 缺复数的 只有一种形式的 空的; do
    grep -q "Probe: '$text %n 个文件'" <<<"$out" || fail "not named: $text"
done
! grep -q '完整的\|普通文字' <<<"$out" || fail "a translated text was named"
grep -q '^3 texts without English' <<<"$out" || fail "count line"
echo PASS
