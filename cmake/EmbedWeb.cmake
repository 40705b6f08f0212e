# Builds the page (web/) and turns the built files into a C++ source.
#
#   brv_embed_page(<out-var>)
# sets <out-var> to the generated source, which defines the file table of
# src/assets/table.h.
#
# Where the page comes from:
#   BRV_PAGE_DIST_DIR set        that prebuilt folder, no npm needed;
#   BRV_CORE_ONLY or !BRV_BUILD_PAGE
#                                the stand-in page in src/assets/placeholder;
#   otherwise                    `npm ci` (when the lock file changed) and
#                                `vite build` into <build>/dist, rerun only when
#                                a file of the page changes.
include_guard(GLOBAL)

option(BRV_BUILD_PAGE "Build the page with npm and embed it (off: embed a stand-in page)" ON)
set(BRV_PAGE_DIST_DIR "" CACHE PATH "Embed this already built page folder instead of building web/")

find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(_brv_page_inputs dir out_var)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${dir}/*")
  set(${out_var} ${_files} PARENT_SCOPE)
endfunction()

# The brand pictures the table carries beside the page, rendered from the
# project's own artwork with rsvg-convert (package librsvg2-bin). Sets
# <specs_var> to the embed tool's --extra arguments and <files_var> to the
# rendered files.
function(_brv_brand_pictures specs_var files_var)
  find_program(BRV_RSVG_CONVERT rsvg-convert)
  if(NOT BRV_RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert is needed to render the brand pictures; install librsvg2-bin (scripts/setup)")
  endif()
  set(_art "${CMAKE_SOURCE_DIR}/web/public/brand")
  set(_dir "${CMAKE_BINARY_DIR}/generated/brand")
  set(_mark "${_dir}/sygnet_on_dark.png")
  set(_logo "${_dir}/logo_color_1080x1080.png")
  set(_light "${CMAKE_SOURCE_DIR}/icons/logo_on_light.css")
  add_custom_command(
    OUTPUT "${_mark}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_dir}"
    COMMAND "${BRV_RSVG_CONVERT}" --width 1024 --height 1024 --output "${_mark}" "${_art}/sygnet_on_dark.svg"
    DEPENDS "${_art}/sygnet_on_dark.svg"
    COMMENT "Rendering the brand mark as PNG"
    VERBATIM)
  # The 240×140 logo at 1080 px wide (630 high), centred on a square page.
  add_custom_command(
    OUTPUT "${_logo}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_dir}"
    COMMAND "${BRV_RSVG_CONVERT}" --width 1080 --height 630 --page-width 1080 --page-height 1080 --top 225
            --stylesheet "${_light}" --output "${_logo}" "${_art}/logo_on_dark.svg"
    DEPENDS "${_art}/logo_on_dark.svg" "${_light}"
    COMMENT "Rendering the colour logo as PNG"
    VERBATIM)
  set(${specs_var} --extra "/brand/sygnet_on_dark.png=${_mark}" --extra "/brand/logo_color_1080x1080.png=${_logo}"
      PARENT_SCOPE)
  set(${files_var} "${_mark}" "${_logo}" PARENT_SCOPE)
endfunction()

function(brv_embed_page out_var)
  set(_web "${CMAKE_SOURCE_DIR}/web")
  set(_gen_dir "${CMAKE_BINARY_DIR}/generated/assets")
  set(_out "${_gen_dir}/page_files.cpp")
  set(_tool "${CMAKE_SOURCE_DIR}/tools/embed_page.py")

  if(BRV_PAGE_DIST_DIR)
    set(_dist "${BRV_PAGE_DIST_DIR}")
    _brv_page_inputs("${_dist}" _deps)
    set(_mode "prebuilt page ${_dist}")
  elseif(BRV_CORE_ONLY OR NOT BRV_BUILD_PAGE)
    set(_dist "${CMAKE_SOURCE_DIR}/src/assets/placeholder")
    _brv_page_inputs("${_dist}" _deps)
    set(_mode "stand-in page")
  else()
    find_program(BRV_NPM npm)
    find_program(BRV_NODE node)
    if(NOT BRV_NPM OR NOT BRV_NODE)
      message(FATAL_ERROR
        "node and npm are needed to build the page; install them (scripts/setup), "
        "or configure with -DBRV_CORE_ONLY=ON, -DBRV_BUILD_PAGE=OFF or -DBRV_PAGE_DIST_DIR=<folder>")
    endif()
    set(_dist "${CMAKE_BINARY_DIR}/dist")
    set(_ci_stamp "${CMAKE_BINARY_DIR}/web-npm-ci.stamp")
    set(_build_stamp "${CMAKE_BINARY_DIR}/web-build.stamp")

    add_custom_command(
      OUTPUT "${_ci_stamp}"
      COMMAND "${CMAKE_COMMAND}" -DNPM=${BRV_NPM} -DWEB_DIR=${_web} -DSTAMP=${_ci_stamp}
              -P "${CMAKE_SOURCE_DIR}/cmake/NpmCi.cmake"
      DEPENDS "${_web}/package.json" "${_web}/package-lock.json" "${CMAKE_SOURCE_DIR}/cmake/NpmCi.cmake"
      COMMENT "Checking the page's npm packages"
      VERBATIM USES_TERMINAL)

    _brv_page_inputs("${_web}/src" _src)
    _brv_page_inputs("${_web}/public" _public)
    set(_config "${_web}/index.html" "${_web}/vite.config.ts" "${_web}/tsconfig.json")
    add_custom_command(
      OUTPUT "${_build_stamp}"
      COMMAND "${CMAKE_COMMAND}" -E env BRV_VERSION=${BRV_VERSION} BRV_WEB_OUT_DIR=${_dist}
              "${BRV_NODE}" "${_web}/node_modules/vite/bin/vite.js" build --logLevel warn
      COMMAND "${CMAKE_COMMAND}" -E touch "${_build_stamp}"
      WORKING_DIRECTORY "${_web}"
      DEPENDS "${_ci_stamp}" ${_src} ${_public} ${_config}
      COMMENT "Building the page (vite build)"
      VERBATIM USES_TERMINAL)
    set(_deps "${_build_stamp}")
    set(_mode "page built from web/")
  endif()

  _brv_brand_pictures(_extra_args _extra_files)
  add_custom_command(
    OUTPUT "${_out}"
    COMMAND "${Python3_EXECUTABLE}" "${_tool}" --dist "${_dist}" --out "${_out}" ${_extra_args}
    DEPENDS "${_tool}" ${_deps} ${_extra_files}
    COMMENT "Embedding the page files"
    VERBATIM)
  message(STATUS "Embedded page: ${_mode}")
  set(${out_var} "${_out}" PARENT_SCOPE)
endfunction()
