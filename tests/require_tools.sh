# shellcheck shell=bash
# Sourced by the checks that run outside CTest, so that a missing tool is
# named at once, with its Debian package, rather than found out midway.
# require_tools PACKAGE TOOL...: stops unless each TOOL, which PACKAGE
# installs, is on the search path.
require_tools() {
    local package="$1" tool
    shift
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "$tool is missing: apt-get install $package" >&2
            exit 1
        fi
    done
}
