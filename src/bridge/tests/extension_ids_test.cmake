# cmake -P extension_ids_test.cmake: the id forms the build takes, case by
# case. Each case is "<id>|<taken: 1 or 0>".
include(${CMAKE_CURRENT_LIST_DIR}/../extension_ids.cmake)

set(firefox_cases
  # e-mail-like
  "browser-bridge@quorvane.invalid|1"
  "Browser_Bridge.2@Quorvane-Vault.example|1"
  "@quorvane.invalid|1"
  "bridge@x|1"
  # GUID in braces, either case
  "{daf44bf7-a45e-4450-979c-91cf07434c3d}|1"
  "{DAF44BF7-A45E-4450-979C-91CF07434C3D}|1"
  # refused by Firefox
  "|0"
  "bridge|0"
  "bridge@|0"
  "bridge+dev@quorvane.invalid|0"
  "bridge@quorvane@invalid|0"
  "bridge @quorvane.invalid|0"
  "bridge@quorvane.invalid |0"
  "brücke@quorvane.invalid|0"
  "bridge@quorvane.invalid/x|0"
  "bridge\"@quorvane.invalid|0"
  "daf44bf7-a45e-4450-979c-91cf07434c3d|0"
  "{daf44bf7a45e4450979c91cf07434c3d}|0"
  "{daf44bf7-a45e-4450-979c-91cf07434c3}|0"
  "{daf44bf7-a45e-4450-979c-91cf07434c3d0}|0"
  "{daf44bf7-a45e-4450-979c-91cf07434c3g}|0"
  "{daf44bf7a45e-4450-979c-91cf07434c3d0}|0"
  "x{daf44bf7-a45e-4450-979c-91cf07434c3d}|0"
  "{daf44bf7-a45e-4450-979c-91cf07434c3d}x|0"
  "{{daf44bf7-a45e-4450-979c-91cf07434c3d}}|0")

set(chromium_cases
  "kmhgdjfaoahpbcnlifemgdpekocnmlab|1"
  "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa|1"
  "pppppppppppppppppppppppppppppppp|1"
  "|0"
  "kmhgdjfaoahpbcnlifemgdpekocnmla|0"
  "kmhgdjfaoahpbcnlifemgdpekocnmlabc|0"
  "kmhgdjfaoahpbcnlifemgdpekocnmlaq|0"
  "KMHGDJFAOAHPBCNLIFEMGDPEKOCNMLAB|0"
  "kmhgdjfaoahpbcnlifemgdpekocnml b|0")

set(failed 0)
foreach(kind firefox chromium)
  if(kind STREQUAL "firefox")
    set(check qv_firefox_addon_id_valid)
  else()
    set(check qv_chromium_extension_id_valid)
  endif()
  foreach(case IN LISTS ${kind}_cases)
    string(FIND "${case}" "|" bar REVERSE)
    string(SUBSTRING "${case}" 0 ${bar} id)
    math(EXPR after "${bar} + 1")
    string(SUBSTRING "${case}" ${after} -1 expected)
    cmake_language(CALL ${check} taken "${id}")
    if(taken)
      set(taken 1)
    else()
      set(taken 0)
    endif()
    if(NOT taken EQUAL expected)
      message(SEND_ERROR "${kind} id '${id}': taken ${taken}, expected ${expected}")
      math(EXPR failed "${failed} + 1")
    endif()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "${failed} id cases failed")
endif()
