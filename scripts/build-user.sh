# SPDX-License-Identifier: Apache-2.0
# Sourced by the scripts that build or test as an ordinary user when run as root.
#
# build_user_for DIR: sets build_user to vorma-build, a system account without a login shell
# whose home is DIR/home, and gives it DIR. An account this call creates is removed again by
# remove_build_user (call it at exit); one that was there before is left as it was.
build_user=vorma-build
build_user_created=
build_user_for() {
  if ! id "$build_user" >/dev/null 2>&1; then
    useradd --system --user-group --no-create-home --home-dir "$1/home" \
      --shell /usr/sbin/nologin "$build_user"
    build_user_created=1
  fi
  mkdir -p "$1/home"
  chown -R "$build_user": "$1"
}
remove_build_user() {
  [ -z "$build_user_created" ] || userdel "$build_user" 2>/dev/null || true
}
