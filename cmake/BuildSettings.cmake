# Settings of the build. They end up in a generated header (build_config.h)
# that the application library reads; nothing else decides these values.

set(TESSALY_SERVER_BASE_URL "https://platform.tessaly-placeholder.invalid" CACHE STRING
  "Platform server base URL: absolute https URL of the server host, no path, no trailing slash")
set(TESSALY_RELEASE_FEED_URL "" CACHE STRING
  "Release feed address; empty means https://<server host>/downloads/latest.json")
set(TESSALY_INSTALLER_SIGNER "tessaly-installer-signer-placeholder" CACHE STRING
  "Text that the installer's signing certificate subject must contain (compared lower-cased)")
set(TESSALY_EXTRA_CA_FILE "" CACHE FILEPATH
  "Optional PEM file with extra trusted CA certificates (added to the system ones; certificates are still verified)")
option(TESSALY_MOBILE_LAYOUT "Show the compact mobile frame instead of the desktop one" OFF)

if(TESSALY_SERVER_BASE_URL MATCHES "/$")
  message(FATAL_ERROR "TESSALY_SERVER_BASE_URL must not end with '/'")
endif()
if(NOT TESSALY_SERVER_BASE_URL MATCHES "^https://")
  message(WARNING "TESSALY_SERVER_BASE_URL is not an https URL: ${TESSALY_SERVER_BASE_URL}")
endif()

if(TESSALY_RELEASE_FEED_URL STREQUAL "")
  string(REGEX REPLACE "^https://([^/:]+).*$" "https://\\1/downloads/latest.json"
    TESSALY_EFFECTIVE_FEED_URL "${TESSALY_SERVER_BASE_URL}")
else()
  set(TESSALY_EFFECTIVE_FEED_URL "${TESSALY_RELEASE_FEED_URL}")
endif()
string(TOLOWER "${TESSALY_INSTALLER_SIGNER}" TESSALY_INSTALLER_SIGNER_LOWER)

if(TESSALY_MOBILE_LAYOUT)
  set(TESSALY_MOBILE_LAYOUT_VALUE true)
else()
  set(TESSALY_MOBILE_LAYOUT_VALUE false)
endif()

set(TESSALY_BUILD_VERSION "${PROJECT_VERSION}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_config.h.in
  ${CMAKE_BINARY_DIR}/generated/build_config.h @ONLY)
