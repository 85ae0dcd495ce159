# The forms of the extension ids the native-messaging manifests allow. A
# browser that refuses an id in a manifest refuses the whole manifest and
# answers every message with "No such native application", so the build
# refuses it first.

# A Chromium extension id: 32 letters a to p (its key's digest, one letter
# per four bits).
function(qv_chromium_extension_id_valid out id)
  string(LENGTH "${id}" length)
  if(length EQUAL 32 AND id MATCHES "^[a-p]+$")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# A Firefox add-on id, by Firefox's own rule, letters of either case: a
# GUID in braces, {8-4-4-4-12 hexadecimal digits}, or an e-mail-like id,
# letters, digits, "-", "." and "_" on both sides of one "@", the part
# before it possibly empty.
function(qv_firefox_addon_id_valid out id)
  string(REPEAT "[0-9A-Fa-f]" 4 hex4)
  set(guid "^{${hex4}${hex4}-${hex4}-${hex4}-${hex4}-${hex4}${hex4}${hex4}}$")
  if(id MATCHES "${guid}" OR id MATCHES "^[A-Za-z0-9._-]*@[A-Za-z0-9._-]+$")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()
