# cvl_install_packages PKG...: installs the Debian packages that are not yet
# installed, running apt-get update only when something is missing.
cvl_install_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# Run rather than sourced: only the usage.
if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  echo "usage: source scripts/packages.sh && cvl_install_packages PKG...   (bash scripts/install_deps.sh installs everything)"
  [[ "${1:-}" == -h || "${1:-}" == --help ]] && exit 0
  exit 2
fi
