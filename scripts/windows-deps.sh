#!/usr/bin/env bash
# Cross-builds the libraries of the Windows build from pinned Debian source
# packages into a sysroot, and links it as build/windows-sysroot.
#
# Debian has no mingw-w64 builds of these, but their sources cross-build:
# curl with Schannel (no other TLS library), libsodium, fmt, brotli,
# GoogleTest from /usr/src/googletest; cpp-httplib is a header from its
# source; asio and nlohmann-json are headers too, taken from their installed
# Debian packages. The sysroot is kept in the user's cache, named by a hash of
# this script, the toolchain file, the compiler and those packages' versions,
# so a machine that built it once reuses it from any clone.
#
# Usage: scripts/windows-deps.sh      prints the sysroot's path on its last line
# Needs: scripts/install-deps.sh windows (the compilers, dpkg-dev, cmake).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

CURL_VERSION=7.88.1-10+deb12u15
SODIUM_VERSION=1.0.18-1+deb12u1
FMT_VERSION=9.1.0+ds1-2
BROTLI_VERSION=1.0.9-2
HTTPLIB_VERSION=0.11.4+ds-1+deb12u1
GOOGLETEST_SOURCE=/usr/src/googletest

triple=x86_64-w64-mingw32
cc=$triple-gcc-posix
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs="${VYK_JOBS:-$(nproc)}"

for tool in "$cc" "$triple-g++-posix" "$triple-ar" apt-get dpkg-source cmake ninja autoreconf libtoolize make; do
  command -v "$tool" >/dev/null || { echo "windows-deps: $tool is missing (scripts/install-deps.sh windows)" >&2; exit 1; }
done
[ -f "$GOOGLETEST_SOURCE/CMakeLists.txt" ] || { echo "windows-deps: $GOOGLETEST_SOURCE is missing (googletest)" >&2; exit 1; }
[ -f /usr/include/asio.hpp ] || { echo "windows-deps: asio's headers are missing (libasio-dev)" >&2; exit 1; }
[ -d /usr/share/cmake/nlohmann_json ] || { echo "windows-deps: nlohmann-json is missing (nlohmann-json3-dev)" >&2; exit 1; }

hash="$({
  cat "$0" "$toolchain"
  "$cc" --version | head -n 1
  dpkg-query -W -f='${Package} ${Version}\n' googletest libasio-dev nlohmann-json3-dev
} | sha256sum | cut -c1-16)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/vyk-zelt/windows-deps"
sysroot="$cache/$hash"
link="$root/build/windows-sysroot"

publish() {
  mkdir -p "$root/build"
  ln -sfn "$sysroot" "$link"
  echo "$sysroot"
}

# One run at a time per cache: a second waits, then finds the sysroot built.
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9

if [ -f "$sysroot/.complete" ]; then
  echo "windows-deps: cached in $sysroot" >&2
  publish
  exit 0
fi

# Leftovers of an interrupted run are built again.
work="$cache/work-$hash"
rm -rf "$cache"/work-* "$cache"/*.partial
mkdir -p "$work" "$sysroot.partial"/{include,lib/pkgconfig}
prefix="$sysroot.partial"
log="$work/build.log"
trap 'echo "windows-deps: failed; the last lines of $log:" >&2; tail -n 40 "$log" >&2' ERR

# apt-get source needs source entries, which the machine's lists lack: a
# private copy of the machine's Debian entries as deb-src, with private
# package lists and cache, leaves the machine's own apt state untouched. The
# pinned versions are those of the release and its updates; the security
# archive keeps only its newest versions, so it is left out.
apt_dir="$cache/apt"
mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
rm -f "$apt_dir/parts/"*
for list in /etc/apt/sources.list.d/*.sources; do
  [ -f "$list" ] && grep -q 'debian' "$list" || continue
  awk 'BEGIN { RS = ""; ORS = "\n\n" } /debian/ && !/security/' "$list" |
    sed 's/^Types:.*/Types: deb-src/' >"$apt_dir/parts/$(basename "$list")"
done
if [ -f /etc/apt/sources.list ]; then
  sed -n '/security/d; s/^deb \(.*debian.*\)/deb-src \1/p' /etc/apt/sources.list >"$apt_dir/parts/machine.list"
fi
apt_options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "Debug::NoLocking=true" -o "APT::Sandbox::User=root")
echo "windows-deps: fetching sources" >&2
apt-get "${apt_options[@]}" update -qq >>"$log" 2>&1

# fetch PACKAGE VERSION: the unpacked source tree of that exact version.
fetch() {
  local package="$1" version="$2"
  local dir="$work/src-$package"
  mkdir -p "$dir"
  (cd "$dir" && apt-get "${apt_options[@]}" source -qq --only-source "$package=$version") >>"$log" 2>&1 || {
    echo "windows-deps: $package $version is not in the Debian sources any more; pin the current version" >&2
    return 1
  }
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

cmake_build() { # SOURCE_DIR NAME [CMAKE OPTIONS...]
  local source="$1" name="$2"
  shift 2
  cmake -S "$source" -B "$work/build-$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DVYK_WINDOWS_SYSROOT="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@" >>"$log" 2>&1
  cmake --build "$work/build-$name" -j "$jobs" >>"$log" 2>&1
  cmake --install "$work/build-$name" >>"$log" 2>&1
}

# A module whose paths follow the sysroot wherever it is linked from.
pc_file() { # NAME VERSION LIBS CFLAGS
  cat >"$prefix/lib/pkgconfig/$1.pc" <<EOF
prefix=\${pcfiledir}/../..
Name: $1
Description: $1 for Windows
Version: $2
Libs: -L\${prefix}/lib $3
Cflags: -I\${prefix}/include $4
EOF
}

echo "windows-deps: building fmt" >&2
fmt_src="$(fetch fmtlib "$FMT_VERSION")"
cmake_build "$fmt_src" fmt -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_INSTALL=ON

echo "windows-deps: building brotli" >&2
brotli_src="$(fetch brotli "$BROTLI_VERSION")"
# Its three libraries are plain C files: compiled straight, without its build.
for part in common dec enc; do
  mkdir -p "$work/build-brotli/$part"
  find "$brotli_src/c/$part" -maxdepth 1 -name '*.c' -print0 |
    xargs -0 -P "$jobs" -I{} sh -c '"$1" -O2 -I"$2" -c "$3" -o "$4/$(basename "$3" .c).o"' _ \
      "$cc" "$brotli_src/c/include" {} "$work/build-brotli/$part" >>"$log" 2>&1
  "$triple-ar" rcs "$prefix/lib/libbrotli$part.a" "$work/build-brotli/$part"/*.o
done
cp -r "$brotli_src/c/include/brotli" "$prefix/include/"
brotli_upstream="${BROTLI_VERSION%-*}"
pc_file libbrotlicommon "$brotli_upstream" "-lbrotlicommon" ""
pc_file libbrotlidec "$brotli_upstream" "-lbrotlidec -lbrotlicommon" ""
pc_file libbrotlienc "$brotli_upstream" "-lbrotlienc -lbrotlicommon" ""

echo "windows-deps: building libsodium" >&2
sodium_src="$(fetch libsodium "$SODIUM_VERSION")"
mkdir -p "$work/build-sodium"
# The Debian source is the upstream tree without its generated configure.
(cd "$sodium_src" && autoreconf -fi >>"$log" 2>&1)
# Not --enable-minimal: the update check verifies legacy signatures from the
# file with the Ed25519 group operations that leaves out.
(cd "$work/build-sodium" && "$sodium_src/configure" --host=$triple --prefix="$prefix" \
  --disable-shared --enable-static --disable-ssp CC="$cc" CFLAGS="-O2" >>"$log" 2>&1 &&
  make -j "$jobs" >>"$log" 2>&1 && make install >>"$log" 2>&1)
# The headers import from a DLL unless told the library is static.
pc_file libsodium "${SODIUM_VERSION%-*}" "-lsodium -ladvapi32" "-DSODIUM_STATIC"

echo "windows-deps: building curl" >&2
curl_src="$(fetch curl "$CURL_VERSION")"
cmake_build "$curl_src" curl -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_ZLIB=OFF \
  -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_DISABLE_LDAP=ON \
  -DHTTP_ONLY=ON -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
curl_library="$(basename "$(ls "$prefix"/lib/libcurl*.a | head -n 1)" .a)"
rm -f "$prefix/lib/pkgconfig/libcurl.pc"
pc_file libcurl "${CURL_VERSION%-*}" "-l${curl_library#lib} -lws2_32 -lcrypt32 -lbcrypt -lsecur32 -ladvapi32" \
  "-DCURL_STATICLIB"

echo "windows-deps: building GoogleTest" >&2
cmake_build "$GOOGLETEST_SOURCE" googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

echo "windows-deps: copying asio, nlohmann-json and cpp-httplib" >&2
cp -r /usr/include/asio /usr/include/asio.hpp /usr/include/nlohmann "$prefix/include/"
mkdir -p "$prefix/share/cmake"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
# Debian's package splits the header into a library; its source has it whole.
httplib_src="$(fetch cpp-httplib "$HTTPLIB_VERSION")"
cp "$httplib_src/httplib.h" "$prefix/include/"
pc_file cpp-httplib "${HTTPLIB_VERSION%%+*}" "-lws2_32" ""

trap - ERR
touch "$prefix/.complete"
rm -rf "$sysroot"
mv "$prefix" "$sysroot"
rm -rf "$work"
echo "windows-deps: built in $sysroot" >&2
publish
