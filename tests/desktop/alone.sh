# Sourced: alone HOME COMMAND... runs COMMAND in a PID namespace of its own
# (its own /proc, so it sees only what it starts), as an ordinary user:
# nobody when called by root, else the caller mapped into a user namespace.
# HOME, a folder, is made that user's. Returns COMMAND's status, or 77 where
# no namespace can be made here.
alone() {
  _alone_home="$1"
  shift
  _alone_userns=""
  _alone_user=""
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$_alone_home"
    _alone_user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
  else
    _alone_userns="--user --map-root-user"
  fi
  unshare $_alone_userns --pid --fork --mount-proc --kill-child true 2>/dev/null || return 77
  unshare $_alone_userns --pid --fork --mount-proc --kill-child $_alone_user "$@"
}
