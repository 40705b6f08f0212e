# Installs the page's npm packages with `npm ci`, but only when the lock file
# changed since the last install (a hash of it is kept in node_modules).
# Several build folders share web/node_modules, so the install runs under a
# file lock.
#
#   cmake -DNPM=<npm> -DWEB_DIR=<web> -DSTAMP=<file to touch> -P NpmCi.cmake
foreach(v NPM WEB_DIR STAMP)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "NpmCi.cmake: ${v} is not set")
  endif()
endforeach()

set(_lock "${WEB_DIR}/package-lock.json")
set(_marker "${WEB_DIR}/node_modules/.brv-lock-sha256")
file(SHA256 "${_lock}" _want)

file(LOCK "${WEB_DIR}/.npm-install.lock" GUARD PROCESS TIMEOUT 900 RESULT_VARIABLE _lock_rc)
if(NOT _lock_rc EQUAL 0)
  message(FATAL_ERROR "NpmCi.cmake: cannot lock ${WEB_DIR}: ${_lock_rc}")
endif()

set(_have "")
if(EXISTS "${_marker}")
  file(READ "${_marker}" _have)
  string(STRIP "${_have}" _have)
endif()

if(NOT _have STREQUAL _want)
  message(STATUS "Installing the page's npm packages (npm ci)")
  execute_process(
    COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY "${WEB_DIR}"
    RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed (${_rc}) in ${WEB_DIR}")
  endif()
  file(WRITE "${_marker}" "${_want}\n")
endif()

file(LOCK "${WEB_DIR}/.npm-install.lock" RELEASE)
file(TOUCH "${STAMP}")
