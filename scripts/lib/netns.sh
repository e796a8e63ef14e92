# Sourced by the scripts. `isolated CMD...` runs CMD in a network namespace of its own with only
# loopback up, so that nothing it sends can leave the machine. Root gets a plain network namespace;
# a normal user gets one inside a user namespace of its own (the program still runs as that user on
# the host: its files and its X display are the user's).
if [ "$(id -u)" -eq 0 ]; then
  netns_unshare=(unshare -n)
else
  netns_unshare=(unshare -rn)
fi

# Says in one line what to enable when the kernel refuses the namespace; call before building.
netns_check() {
  "${netns_unshare[@]}" true 2>/dev/null && return 0
  echo "$1: this kernel refuses network namespaces to this user (${netns_unshare[*]} failed); enable unprivileged user namespaces (sysctl kernel.unprivileged_userns_clone=1, user.max_user_namespaces=15000, on Ubuntu kernel.apparmor_restrict_unprivileged_userns=0) or run as root" >&2
  return 1
}

isolated() {
  "${netns_unshare[@]}" sh -c 'ip link set lo up && exec "$@"' isolated "$@"
}
