#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails, naming them, when source files under the given root lack the license line in their first
# three lines. Run by ctest, so a new file without it is caught before it lands.
set -euo pipefail
root=${1:?usage: check-spdx.sh SOURCE_ROOT}
cd "$root"

missing=()
while IFS= read -r -d '' f; do
    head -n 3 "$f" | grep -q 'SPDX-License-Identifier: GPL-3.0-or-later' || missing+=("$f")
done < <(find core actions ui tests bench cmake scripts -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.hpp' -o -name '*.sh' \
       -o -name '*.cmake' -o -name 'CMakeLists.txt' -o -name '*.py' -o -name '*.supp' \
       -o -name '*.in' \) -print0 2>/dev/null)

if [[ ${#missing[@]} -gt 0 ]]; then
    echo "These files lack the line 'SPDX-License-Identifier: GPL-3.0-or-later' at the top:" >&2
    printf '    %s\n' "${missing[@]}" >&2
    exit 1
fi
