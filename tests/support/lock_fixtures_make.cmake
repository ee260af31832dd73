# Makes the link fixtures of the lock tests from the Linux side (a Windows
# process under Wine cannot create a symbolic link). Run with -DROOT=<dir>.
file(REMOVE_RECURSE "${ROOT}")
file(MAKE_DIRECTORY
  "${ROOT}/plain/client"
  "${ROOT}/target/client"
  "${ROOT}/work-link/client"
  "${ROOT}/work-link/elsewhere"
  "${ROOT}/lock-link/client/.keza-file-patch"
  "${ROOT}/record-link/client/.keza-file-patch")
# A client root without links, beside the others.
# The client root is a link, or lies below one.
file(CREATE_LINK "target/client" "${ROOT}/linked-client" SYMBOLIC)
file(CREATE_LINK "target" "${ROOT}/linked-parent" SYMBOLIC)
# The work directory is a link.
file(CREATE_LINK "../elsewhere" "${ROOT}/work-link/client/.keza-file-patch" SYMBOLIC)
# The lock file is a link.
file(WRITE "${ROOT}/lock-link/lock-target" "")
file(CREATE_LINK "../../lock-target"
     "${ROOT}/lock-link/client/.keza-file-patch/update.lock" SYMBOLIC)
# The installed-release record is a link.
file(WRITE "${ROOT}/record-link/record-target" "{}")
file(CREATE_LINK "../../record-target"
     "${ROOT}/record-link/client/.keza-file-patch/installed-release.json" SYMBOLIC)
