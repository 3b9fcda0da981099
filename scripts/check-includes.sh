#!/usr/bin/env bash
# Keeps the lowest layers from reaching up. Resolves every #include of the files
# under platform/ and interfaces/ to the folder of the tree it comes from and
# fails, listing "file:line: include -> folder", when
#   - a file under platform/ includes a header that lies outside platform/;
#   - a file under interfaces/ includes a header other than one of interfaces/,
#     of the common library's public headers (runtime/common/include) or the
#     kit's type header (platform/duilib/include/duilib/UIDefs.h).
# Headers that are not in the tree (system, std, Qt, Boost...) are fine.
#   scripts/check-includes.sh [ROOT]   ROOT: the tree to check (default: this one)
#
# An include resolves as the compiler would find it: "name" first beside the
# including file, then as a path below any folder of the tree (the include
# folders the targets use: include/, src/, testsupport/...). When a name lies
# in several folders, one allowed folder is enough.
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root"

for dir in platform interfaces; do
  if [ ! -d "$root/$dir" ]; then
    echo "check-includes: $root has no $dir/ folder" >&2
    exit 2
  fi
done

sources=(--include='*.h' --include='*.hpp' --include='*.hh' --include='*.inl' --include='*.ipp'
         --include='*.c' --include='*.cc' --include='*.cpp' --include='*.cxx')

breaches=$(
  {
    # Every file of the tree, but for build folders and hidden ones.
    find "$root" -mindepth 1 \( -path "$root/build*" -o -name '.*' \) -prune -o -type f -printf 'F %P\n'
    { grep -rnHE "${sources[@]}" '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' platform interfaces || true; } |
      sed 's/^/I /'
  } | awk '
    function top(path) { sub(/\/.*/, "", path); return path }
    # Collapses "." and ".." in a relative path; "" when it leaves the tree.
    function normal(path,    parts, n, i, out, k, j, r) {
      n = split(path, parts, "/"); k = 0
      for (i = 1; i <= n; i++) {
        if (parts[i] == "" || parts[i] == ".") continue
        if (parts[i] == "..") { if (k == 0) return ""; k--; continue }
        out[++k] = parts[i]
      }
      r = ""
      for (j = 1; j <= k; j++) r = r (j > 1 ? "/" : "") out[j]
      return r
    }
    function dirof(path) { return path ~ /\// ? substr(path, 1, match(path, /\/[^\/]*$/) - 1) : "" }
    function allowed(layer, folder, header) {
      if (layer == "platform") return top(folder) == "platform"
      if (top(folder) == "interfaces") return 1
      if (folder == "runtime/common/include") return 1
      return folder "/" header == "platform/duilib/include/duilib/UIDefs.h"
    }
    $1 == "F" {
      path = substr($0, 3); exists[path] = 1
      # Every tail of the path names the file below the folder before it.
      n = split(path, parts, "/"); tail = parts[n]; folder = dirof(path)
      for (i = n - 1; i >= 0; i--) {
        roots[tail] = roots[tail] SUBSEP folder
        if (i == 0) break
        tail = parts[i] "/" tail; folder = dirof(folder)
      }
      next
    }
    $1 == "I" {
      line = substr($0, 3); file = line; sub(/:.*/, "", file)
      rest = substr(line, length(file) + 2); num = rest; sub(/:.*/, "", num)
      text = substr(rest, length(num) + 2)
      if (!match(text, /["<][^">]+[">]/)) next
      name = substr(text, RSTART + 1, RLENGTH - 2); quoted = substr(text, RSTART, 1) == "\""
      layer = top(file)
      # "name" beside the including file.
      if (quoted) {
        here = normal(dirof(file) "/" name)
        if (here != "" && (here in exists)) {
          if (!allowed(layer, dirof(here), substr(here, length(dirof(here)) + 2)))
            printf "%s:%s: %s -> %s\n", file, num, name, dirof(here)
          next
        }
      }
      if (!(name in roots)) next  # not in the tree: a system or package header
      n = split(substr(roots[name], 2), found, SUBSEP); ok = 0
      for (i = 1; i <= n; i++) if (allowed(layer, found[i], name)) ok = 1
      if (!ok) printf "%s:%s: %s -> %s\n", file, num, name, (found[1] == "" ? "." : found[1])
    }
  ' | sort -t: -k1,1 -k2,2n
)

if [ -n "$breaches" ]; then
  echo "check-includes: platform/ includes only platform/; interfaces/ only interfaces/," >&2
  echo "runtime/common/include and duilib/UIDefs.h. Breaches:" >&2
  echo "$breaches" >&2
  exit 1
fi
