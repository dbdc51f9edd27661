# Shared by the scripts that build third-party libraries from Debian's source packages into a
# per-user cache (scripts/windows-deps, scripts/linux-deps). Sourced, not run.

# As root apt would hand a download to its own user, who cannot write into our folder.
debian_fetch_opts=()
debian_sudo=()
if [ "$(id -u)" -eq 0 ]; then
  debian_fetch_opts=(-o APT::Sandbox::User=root)
else
  debian_sudo=(sudo)
fi

debian_source_version() {
  apt-cache showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/ { print $2; exit }'
}

# apt-get source needs a deb-src entry; Debian's images ship without one.
debian_enable_sources() {
  [ -z "$(debian_source_version "$1")" ] || return 0
  echo "$(basename "$0"): adding a deb-src entry for bookworm main" >&2
  "${debian_sudo[@]}" tee /etc/apt/sources.list.d/morvex-deb-src.sources >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  "${debian_sudo[@]}" apt-get update -qq
}

# The cache key of a build: the compiler, each source package's version, and the calling script
# with the files of this folder, so that a change to how the libraries are built is a new cache
# entry too.
debian_cache_key() {
  local compiler_version="$1"
  shift
  local key="$compiler_version" name version
  for name in "$@"; do
    version="$(debian_source_version "$name")"
    [ -n "$version" ] || { echo "$(basename "$0"): no source package for $name" >&2; return 1; }
    key+="_${name}-${version}"
  done
  key+="_$(cat "$0" "$(dirname "${BASH_SOURCE[0]}")"/*.sh | sha256sum | cut -c1-12)"
  printf '%s' "$key" | tr -c 'A-Za-z0-9._-' '_'
}

# Unpacks each named source package, Debian's patches applied, into the current folder.
debian_fetch_sources() {
  local name
  for name in "$@"; do
    echo "$(basename "$0"): fetching the source of ${name} $(debian_source_version "$name")" >&2
    apt-get source "${debian_fetch_opts[@]}" --only-source -qq \
      "${name}=$(debian_source_version "$name")" >/dev/null
  done
}
