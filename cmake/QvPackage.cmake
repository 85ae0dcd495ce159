# The Debian package of the release tree: CPack's DEB generator packs what
# `cmake --install` puts under /usr (the program, the host beside it, the
# launcher entry and the icon). dpkg-shlibdeps finds the packages of the
# libraries the two programs load. The package has no configuration files
# and no maintainer scripts, so removing it leaves nothing of it behind; the
# user's data folder lies in their home, which no package touches.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane-vault)
set(CPACK_PACKAGE_CONTACT "Quorvane Vault <packages@quorvane.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "password vault for the desktop")
set(CPACK_PACKAGE_DESCRIPTION [=[
Quorvane Vault keeps logins, payment cards, secure notes and identities,
with custom fields, tags, folders, file attachments and one-time-code
secrets, in an encrypted vault file on your own disk, opened with your
master password or the Emergency Kit's recovery key.

A browser extension reaches the running program through the
native-messaging host this package installs beside it, and a phone app
pairs with it and syncs the encrypted vault over the local network or
through a relay.]=])
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# As Debian ships programs: without their symbol tables.
set(CPACK_STRIP_FILES ON)
include(CPack)
