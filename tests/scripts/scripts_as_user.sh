#!/bin/sh
# Runs scripts/devicesim as a normal user (nobody, when the test runs as root) from a copy that user
# can read: the script must make its network namespace without root, bring loopback up and start
# devicesim inside it. Arguments: the scripts folder, the devicesim binary.
set -eu
scripts=$1
simulator=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp -r "$scripts" "$tmp/scripts"
cp "$simulator" "$tmp/devicesim"
# What runs inside: loopback up and alone, then devicesim's usage.
cat > "$tmp/probe" <<'PROBE'
#!/bin/sh
set -eu
ip -o link show | grep -v ': lo:' && { echo "a link besides loopback" >&2; exit 1; }
ip -o link show lo | grep -q 'UP' || { echo "loopback is down" >&2; exit 1; }
exec "$(dirname "$0")/devicesim" "$@"
PROBE
chmod -R a+rX "$tmp"
chmod a+x "$tmp/probe"
as_user() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$tmp" "$@"
  else
    "$@"
  fi
}
out=$(as_user env DEVICESIM="$tmp/probe" "$tmp/scripts/devicesim" --help 2>&1) || {
  echo "scripts/devicesim failed as a normal user:"; echo "$out"; exit 1; }
echo "$out" | grep -q -- '--recorder' || { echo "no usage in:"; echo "$out"; exit 1; }
echo "scripts/devicesim ran as $(as_user id -un)"
