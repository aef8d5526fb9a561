#!/bin/sh
# Compiles the test locales into the directory given (used as LOCPATH).
# A locale already compiled there is kept.
set -u
dir=$1
mkdir -p "$dir" || exit 1
status=0
for spec in en_US:UTF-8 de_DE:ISO-8859-1 fr_FR:UTF-8 ja_JP:EUC-JP zh_CN:GB18030; do
  name=${spec%%:*}.${spec##*:}
  [ -f "$dir/$name/LC_CTYPE" ] && continue
  localedef -i "${spec%%:*}" -f "${spec##*:}" "$dir/$name" &
done
wait
for spec in en_US:UTF-8 de_DE:ISO-8859-1 fr_FR:UTF-8 ja_JP:EUC-JP zh_CN:GB18030; do
  name=${spec%%:*}.${spec##*:}
  [ -f "$dir/$name/LC_CTYPE" ] || { echo "locale $name not compiled" >&2; status=1; }
done
exit $status
