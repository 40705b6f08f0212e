# The program's icons, made by the build from its artwork, icons/icon.png
# (512 x 512, drawn by tools/make_icons.py), with packaged tools: ImageMagick
# scales and writes the Windows icon, icnsutils writes the macOS one.
#
#   BRV_ICONS_DIR        where everything lands (build folder, never committed)
#   BRV_PACKAGING_ICONS  the six packaging icons in their fixed order
#   BRV_ICON_SIZES       edge lengths of the square PNGs the desktop's icon theme gets
#   brv_icon_png(<size> <var>)  the square PNG of one of those sizes
#   brv_default_window_icon(<cpp> <namespace> <symbol>)  the first packaging
#       icon decoded to 32 x 32 RGBA, as `const unsigned char <symbol>[4096]`
#   brv_icons            the target that makes them
include_guard(GLOBAL)

# Debian's own name first: another `convert` earlier on PATH may not be ImageMagick.
find_program(BRV_CONVERT NAMES convert-im6.q16 convert)
find_program(BRV_PNG2ICNS png2icns)
if(NOT BRV_CONVERT OR NOT BRV_PNG2ICNS)
  message(FATAL_ERROR "The icons need ImageMagick's convert and icnsutils' png2icns; run scripts/setup")
endif()

set(BRV_ICON_ARTWORK "${CMAKE_SOURCE_DIR}/icons/icon.png")
set(BRV_ICONS_DIR "${CMAKE_BINARY_DIR}/icons")
set(BRV_ICON_SIZES 16 24 32 48 64 128 256 512)

function(brv_icon_png size out_var)
  set(${out_var} "${BRV_ICONS_DIR}/png/${size}x${size}.png" PARENT_SCOPE)
endfunction()

# 8-bit RGBA whatever the picture holds, and no time stamps, so that a
# rebuild gives the same bytes.
set(_png_out -strip -define png:exclude-chunks=date,time)
set(_all)
foreach(_size IN LISTS BRV_ICON_SIZES)
  brv_icon_png(${_size} _png)
  add_custom_command(
    OUTPUT "${_png}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${BRV_ICONS_DIR}/png"
    COMMAND "${BRV_CONVERT}" "${BRV_ICON_ARTWORK}" -resize ${_size}x${_size}! ${_png_out} "PNG32:${_png}"
    DEPENDS "${BRV_ICON_ARTWORK}"
    VERBATIM)
  list(APPEND _all "${_png}")
endforeach()

# The three PNG sizes and icon.png are copies of the scaled pictures.
set(BRV_PACKAGING_ICONS)
foreach(_pair "32x32.png=32" "128x128.png=128" "128x128@2x.png=256" "icon.icns=" "icon.ico=" "icon.png=512")
  string(REPLACE "=" ";" _pair "${_pair}")
  list(GET _pair 0 _name)
  list(APPEND BRV_PACKAGING_ICONS "${BRV_ICONS_DIR}/${_name}")
  list(GET _pair 1 _size)
  if(_size)
    brv_icon_png(${_size} _png)
    add_custom_command(
      OUTPUT "${BRV_ICONS_DIR}/${_name}"
      COMMAND "${CMAKE_COMMAND}" -E copy "${_png}" "${BRV_ICONS_DIR}/${_name}"
      DEPENDS "${_png}"
      VERBATIM)
  endif()
endforeach()

set(_ico_sizes 16 24 32 48 64 256)
set(_icns_sizes 16 32 48 128 256 512)
set(_ico_in)
set(_icns_in)
foreach(_size IN LISTS _ico_sizes)
  brv_icon_png(${_size} _png)
  list(APPEND _ico_in "${_png}")
endforeach()
foreach(_size IN LISTS _icns_sizes)
  brv_icon_png(${_size} _png)
  list(APPEND _icns_in "${_png}")
endforeach()
add_custom_command(
  OUTPUT "${BRV_ICONS_DIR}/icon.ico"
  COMMAND "${BRV_CONVERT}" ${_ico_in} "ICO:${BRV_ICONS_DIR}/icon.ico"
  DEPENDS ${_ico_in}
  VERBATIM)
# png2icns reports each picture it adds on stdout; the build log needs none of it.
add_custom_command(
  OUTPUT "${BRV_ICONS_DIR}/icon.icns"
  COMMAND sh -c "\"$0\" \"$@\" >/dev/null" "${BRV_PNG2ICNS}" "${BRV_ICONS_DIR}/icon.icns" ${_icns_in}
  DEPENDS ${_icns_in}
  VERBATIM)

add_custom_target(brv_icons ALL DEPENDS ${_all} ${BRV_PACKAGING_ICONS})

function(brv_default_window_icon cpp namespace symbol)
  list(GET BRV_PACKAGING_ICONS 0 _first)
  set(_rgba "${cpp}.rgba")
  add_custom_command(
    OUTPUT "${cpp}"
    COMMAND "${BRV_CONVERT}" "${_first}" -depth 8 "RGBA:${_rgba}"
    COMMAND "${CMAKE_COMMAND}" -DFILE=${_rgba} -DOUT=${cpp} -DNAMESPACE=${namespace} -DNAME=${symbol} -DSIZE=4096
            -P "${CMAKE_SOURCE_DIR}/cmake/embed_bytes.cmake"
    DEPENDS "${_first}" "${CMAKE_SOURCE_DIR}/cmake/embed_bytes.cmake"
    COMMENT "Decoding the default window icon"
    VERBATIM)
endfunction()
