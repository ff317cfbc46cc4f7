#!/usr/bin/env bash
# What a user gets from an install, the SDK package and the Debian package,
# each case in a temporary folder of its own that is removed afterwards:
#
#   install  `cmake --install` into a prefix: the layout (programs, host
#            library, modules, public headers only, documentation, manual
#            pages), relative RPATHs; then the prefix is moved and its
#            minihost runs the demo with the modules of the moved tree.
#   sdk      a plug-in outside the tree (tests/sdk_plugin) is configured and
#            built against a moved install with find_package(OvlHost),
#            installed into its plug-ins folder, and loaded by its minihost -v.
#   deb      CPack's .deb: name, version, the dependencies of what it holds,
#            its contents against the install, its minihost run from a scratch
#            root (dpkg -x: installing into a root of its own would need the
#            dependencies there too), and the Containerfile installing it.
#
#   package_test.sh CASE BUILD_DIR SOURCE_DIR CXX_COMPILER VERSION
#
# Exit status: 0 passed, 1 failed, 2 wrong command line, 77 skipped (deb
# without dpkg).
set -euo pipefail

if [ $# -ne 5 ]; then
  echo "usage: $0 install|sdk|deb BUILD_DIR SOURCE_DIR CXX_COMPILER VERSION" >&2
  exit 2
fi
case=$1
build=$(realpath "$2")
source=$(realpath "$3")
cxx=$4
version=$5
programs=(minihost ovlpack ovlinfo)
modules=(ambrel.dlo ovl.bmi)

work=$(mktemp -d "${TMPDIR:-/tmp}/ovl-package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Runs a command with its output in $work/logs/NAME.out and .err; fails the
# test, showing them, when it exits other than 0.
mkdir "$work/logs"
run() {
  local name=$1; shift
  if ! "$@" > "$work/logs/$name.out" 2> "$work/logs/$name.err"; then
    tail -n 30 "$work/logs/$name.out" "$work/logs/$name.err" >&2
    fail "$name: $*"
  fi
}

# The sorted relative paths of everything below a folder.
listing() { (cd "$1" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort); }

install_into() {  # install_into PREFIX
  run install cmake --install "$build" --prefix "$1"
}

# The --version lines of the build's programs, which every install and
# package must repeat.
expect_versions() {  # expect_versions BIN_DIR
  local p line
  for p in "${programs[@]}"; do
    line=$("$1/$p" --version) || fail "$1/$p --version failed"
    [[ $line == "$p $version" || $line == "$p $version (commit "*")" ]] || fail "$p --version: '$line'"
    [ "$line" = "$("$build/bin/$p" --version)" ] || fail "$1/$p --version: '$line' is not the build's"
  done
}

# minihost -v of a tree loads, from its own plug-ins folder, each module
# named, and names its version.
expect_loaded() {  # expect_loaded PREFIX LOG MODULE...
  local prefix=$1 log=$2 m; shift 2
  for m in "$@"; do
    grep -q "^Loaded plug-in module $prefix/lib/ovl/plugins/$m (.*), version [0-9]" "$log" ||
      fail "minihost did not load $prefix/lib/ovl/plugins/$m with its version: $(grep '^Loaded plug-in' "$log")"
  done
  # Each module once (a render's worker processes load the same ones).
  local loaded
  loaded=$(grep '^Loaded plug-in module' "$log" | sort -u | wc -l)
  [ "$loaded" -eq $# ] || fail "minihost loaded $loaded modules, not $#: $(grep '^Loaded plug-in' "$log")"
}

case_install() {
  local staged=$work/staged moved=$work/moved/tree
  install_into "$staged"

  [ "$(listing "$staged/bin")" = "$(printf '%s\n' "${programs[@]}" | LC_ALL=C sort)" ] ||
    fail "bin/ holds: $(listing "$staged/bin")"
  [ "$(listing "$staged/lib/ovl/plugins")" = "$(printf '%s\n' "${modules[@]}")" ] ||
    fail "lib/ovl/plugins/ holds: $(listing "$staged/lib/ovl/plugins")"
  [ -f "$staged/lib/libovlhost.so" ] || fail "no lib/libovlhost.so"
  [ -f "$staged/lib/cmake/OvlHost/OvlHostConfig.cmake" ] || fail "no lib/cmake/OvlHost/OvlHostConfig.cmake"
  # The SDK headers are the public ones, all of them, and only those.
  [ "$(listing "$staged/include/ovlhost")" = "$(listing "$source/host/include")" ] ||
    fail "include/ovlhost/ is not host/include/: $(diff <(listing "$staged/include/ovlhost") <(listing "$source/host/include"))"
  # Documentation: the top-level notes and the deploy examples as they are,
  # scripts still executable.
  local doc=$staged/share/doc/ovl f
  for f in README.md LICENSE CHANGELOG.md; do
    cmp -s "$doc/$f" "$source/$f" || fail "share/doc/ovl/$f is not the checkout's"
  done
  diff -r "$doc/deploy" "$source/deploy" > /dev/null || fail "share/doc/ovl/deploy/ is not the checkout's deploy/"
  while IFS= read -r f; do
    [ -x "$doc/deploy/$f" ] || fail "share/doc/ovl/deploy/$f lost its execute bit"
  done < <(cd "$source/deploy" && find . -type f -perm -u+x | sed 's|^\./||')
  # A manual page per program, that man shows.
  local p page
  for p in "${programs[@]}"; do
    page=$staged/share/man/man1/$p.1
    [ -f "$page" ] || fail "no share/man/man1/$p.1"
    MANWIDTH=80 MANPAGER=cat man -l "$page" > "$work/logs/man-$p.out" 2> "$work/logs/man-$p.err" ||
      fail "man -l $p.1: $(cat "$work/logs/man-$p.err")"
    # It names the program and shows its synopsis as --help gives it.
    local usage
    usage=$("$staged/bin/$p" --help | sed -n 's/^usage: //p')
    grep -q "^NAME" "$work/logs/man-$p.out" && grep -q "$p - " "$work/logs/man-$p.out" &&
      grep -qF -- "$usage" "$work/logs/man-$p.out" && grep -q -- "--version" "$work/logs/man-$p.out" ||
      fail "the manual page of $p: $(head -20 "$work/logs/man-$p.out")"
  done
  # Every program and module finds the host library relative to itself.
  local elf rpath
  while IFS= read -r elf; do
    readelf -h "$elf" > /dev/null 2>&1 || continue
    rpath=$(readelf -d "$elf" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
    case $elf in
      */lib/libovlhost.so*) continue ;;
    esac
    [ -n "$rpath" ] || fail "${elf#$staged/} has no RPATH"
    local entry
    IFS=: read -ra entries <<< "$rpath"
    for entry in "${entries[@]}"; do
      [[ $entry == '$ORIGIN'* ]] || fail "${elf#$staged/} has the RPATH entry $entry, not relative to \$ORIGIN"
    done
  done < <(find "$staged" -type f)
  ! grep -rqF -e "$build" -e "$source" "$staged/lib/cmake" || fail "the SDK package names the build or source folder"

  # The whole tree moved elsewhere still runs, with its own library and
  # modules.
  mkdir -p "$(dirname "$moved")"
  mv "$staged" "$moved"
  ldd "$moved/bin/minihost" > "$work/logs/ldd.out"
  grep -q "libovlhost.so => $moved/bin/../lib/libovlhost.so" "$work/logs/ldd.out" ||
    fail "the moved minihost does not take the moved host library: $(grep ovlhost "$work/logs/ldd.out")"
  expect_versions "$moved/bin"
  run demo "$moved/bin/minihost" --home "$work/home" -v demo -o "$work/demo-out"
  expect_loaded "$moved" "$work/logs/demo.err" "${modules[@]}"
  [ -s "$work/demo-out/contact-sheet.png" ] || fail "the demo wrote no contact sheet"
  local frames
  frames=$(find "$work/demo-out/frames" -type f | wc -l)
  [ "$frames" -gt 0 ] || fail "the demo wrote no frames"
  echo "installed, moved, and the moved tree's minihost rendered the demo ($frames frames)"
}

case_sdk() {
  local staged=$work/staged moved=$work/moved/tree
  install_into "$staged"
  mkdir -p "$(dirname "$moved")"
  mv "$staged" "$moved"

  run configure cmake -S "$source/tests/sdk_plugin" -B "$work/plugin-build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$moved"
  run build cmake --build "$work/plugin-build"
  run plugin-install cmake --install "$work/plugin-build"
  local module=$moved/lib/ovl/plugins/sdk_sample.dlo
  [ -f "$module" ] || fail "the plug-in was not installed into the host's plug-ins folder: $(listing "$moved/lib/ovl/plugins")"
  # Made as the tree's modules are: only the module's exports are visible.
  local exports
  exports=$(nm -D --defined-only "$module" | awk '{print $NF}' | LC_ALL=C sort | tr '\n' ' ')
  [ "$exports" = "DllMain LibClassDesc LibDescription LibNumberClasses LibVersion OvlModuleResources " ] ||
    fail "the plug-in exports: $exports"
  readelf -d "$module" | grep -q 'NEEDED.*\[libovlhost.so' || fail "the plug-in does not link the host library"

  echo '{}' > "$work/empty.json"
  run minihost "$moved/bin/minihost" --home "$work/home" -v run "$work/empty.json"
  expect_loaded "$moved" "$work/logs/minihost.err" "${modules[@]}" sdk_sample.dlo
  grep -q "^Loaded plug-in module $module (SDK sample: one object class), version 2.5.0, host interface 0x[0-9A-F]*, 1 classes" \
    "$work/logs/minihost.err" || fail "$(grep sdk_sample "$work/logs/minihost.err")"
  grep -q "^  class SDK Sample (category SDK Samples, super class 0x00000010," "$work/logs/minihost.err" ||
    fail "the plug-in's class is not listed: $(cat "$work/logs/minihost.err")"
  echo "a plug-in built against the moved install's SDK package was loaded by its minihost"
}

case_deb() {
  command -v dpkg-deb > /dev/null && command -v dpkg-shlibdeps > /dev/null ||
    { echo "skipped: dpkg-deb and dpkg-shlibdeps are needed (Debian package dpkg-dev)"; exit 77; }
  run cpack cpack --config "$build/CPackConfig.cmake" -B "$work/packages"
  local arch deb
  arch=$(dpkg --print-architecture)
  deb=$work/packages/ovl_${version}_$arch.deb
  [ "$(find "$work/packages" -maxdepth 1 -name '*.deb' | wc -l)" -eq 1 ] && [ -f "$deb" ] ||
    fail "CPack made: $(find "$work/packages" -maxdepth 1 -name '*.deb')"
  [ "$(dpkg-deb -f "$deb" Package)" = ovl ] || fail "package name $(dpkg-deb -f "$deb" Package)"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "package architecture $(dpkg-deb -f "$deb" Architecture)"

  # Its contents are what the install lays out under /usr.
  run reference env DESTDIR="$work/reference" cmake --install "$build" --prefix /usr
  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||; s|/$||' | grep -v '^$' | LC_ALL=C sort > "$work/deb.list"
  listing "$work/reference" > "$work/install.list"
  diff "$work/deb.list" "$work/install.list" > "$work/logs/contents.diff" ||
    fail "the package's contents (<) are not the install's (>): $(cat "$work/logs/contents.diff")"

  local root=$work/root
  dpkg -x "$deb" "$root"
  expect_versions "$root/usr/bin"
  echo '{}' > "$work/empty.json"
  run minihost "$root/usr/bin/minihost" --home "$work/home" -v run "$work/empty.json"
  expect_loaded "$root/usr" "$work/logs/minihost.err" "${modules[@]}"

  # Each library a program or module of the package needs, other than the
  # package's own host library, comes from a package that Depends names.
  local depends elf needed path owner
  depends=$(dpkg-deb -f "$deb" Depends)
  declare -A owners=()
  while IFS= read -r elf; do
    readelf -h "$elf" > /dev/null 2>&1 || continue
    ldd "$elf" > "$work/logs/ldd.out" 2>&1 || fail "ldd $elf: $(cat "$work/logs/ldd.out")"
    for needed in $(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      [[ $needed == libovlhost.so* ]] && continue
      # "libz.so.1 => /lib/.../libz.so.1 (0x...)", or the dynamic loader
      # named by its path: "/lib64/ld-linux-x86-64.so.2 (0x...)".
      path=$(awk -v lib="$needed" '
        $1 == lib && $2 == "=>" { print $3; exit }
        { n = split($1, part, "/"); if (n > 1 && part[n] == lib) { print $1; exit } }' "$work/logs/ldd.out")
      [ -n "$path" ] || fail "${elf#$root/} needs $needed, which ldd does not find"
      path=$(realpath "$path")
      owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "${path#/usr}" 2>/dev/null || true)
      owner=${owner%%:*}
      [ -n "$owner" ] || fail "no installed package holds $path (needed by ${elf#$root/})"
      owners[$owner]=1
    done
  done < <(find "$root" -type f)
  [ "${#owners[@]}" -gt 0 ] || fail "the package's programs need no library at all"
  for owner in "${!owners[@]}"; do
    [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] ||
      fail "Depends ($depends) does not name $owner"
  done

  # The container's runtime stage installs the file CPack makes.
  local copied
  copied=$(sed -n 's|^COPY --from=build [^ ]*/\([^ /]*\) .*|\1|p' "$source/deploy/container/Containerfile")
  [ -n "$copied" ] || fail "the Containerfile copies no package from its build stage"
  # shellcheck disable=SC2053  # the Containerfile's name is a pattern
  [[ $(basename "$deb") == $copied ]] || fail "the Containerfile installs $copied, not $(basename "$deb")"
  echo "$(basename "$deb"): contents, dependencies ($depends) and minihost --version as the build's"
}

case $case in
  install) case_install ;;
  sdk) case_sdk ;;
  deb) case_deb ;;
  *) echo "$0: unknown case '$case' (install, sdk or deb)" >&2; exit 2 ;;
esac
