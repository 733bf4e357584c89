# Writes the browsers' host manifests for jotflare-share-host, each named after the host
# (com.ketterly.vantorix.jotflare.json) as both browsers require. Two ways to run it:
#
# - from the install rules, with JOTFLARE_PRIVATE_LIBDIR and JOTFLARE_MANIFEST_STAGING set: the
#   host's path is the one it is installed at, and the manifests are installed (into DESTDIR when
#   set) where the browsers look system-wide when the prefix is /usr, /etc/chromium/ and
#   /usr/lib/mozilla/; under any other prefix the same folders inside it, so that an install never
#   writes outside its prefix;
# - with `cmake -DJOTFLARE_HOST_PATH=... -DCHROMIUM_DIR=... -DFIREFOX_DIR=... -P`: the manifests
#   for that host are written into those folders, which are made when missing.
set(templates ${CMAKE_CURRENT_LIST_DIR})
set(name com.ketterly.vantorix.jotflare.json)

if(DEFINED JOTFLARE_PRIVATE_LIBDIR)
    # A relative prefix is taken against the folder that the install runs in, as the install
    # rules take it.
    get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
    set(JOTFLARE_HOST_PATH ${prefix}/${JOTFLARE_PRIVATE_LIBDIR}/jotflare-share-host)
    if(prefix STREQUAL "/usr")
        set(CHROMIUM_DIR /etc/chromium/native-messaging-hosts)
    else()
        set(CHROMIUM_DIR ${prefix}/etc/chromium/native-messaging-hosts)
    endif()
    set(FIREFOX_DIR ${prefix}/lib/mozilla/native-messaging-hosts)
endif()
foreach(required JOTFLARE_HOST_PATH CHROMIUM_DIR FIREFOX_DIR)
    if(NOT ${required})
        message(FATAL_ERROR "HostManifests.cmake: ${required} is not set")
    endif()
endforeach()
if(NOT IS_ABSOLUTE "${JOTFLARE_HOST_PATH}")
    # A browser refuses a manifest whose path is relative.
    message(FATAL_ERROR "HostManifests.cmake: the host's path ${JOTFLARE_HOST_PATH} is not absolute")
endif()

# The path as a JSON string's content.
string(REPLACE "\\" "\\\\" JOTFLARE_HOST_JSON_PATH "${JOTFLARE_HOST_PATH}")
string(REPLACE "\"" "\\\"" JOTFLARE_HOST_JSON_PATH "${JOTFLARE_HOST_JSON_PATH}")

if(DEFINED JOTFLARE_PRIVATE_LIBDIR)
    # Installs into other prefixes may run at the same time, each with manifests of its own.
    string(MD5 install "$ENV{DESTDIR}|${prefix}")
    set(staging ${JOTFLARE_MANIFEST_STAGING}/${install})
endif()
foreach(browser chromium firefox)
    string(TOUPPER ${browser} upper)
    set(template ${templates}/com.ketterly.vantorix.jotflare.${browser}.json.in)
    if(DEFINED JOTFLARE_PRIVATE_LIBDIR)
        set(staged ${staging}/${browser}/${name})
        configure_file(${template} ${staged} @ONLY)
        file(INSTALL ${staged}
             DESTINATION ${${upper}_DIR}
             FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    else()
        configure_file(${template} ${${upper}_DIR}/${name} @ONLY)
    endif()
endforeach()
if(DEFINED JOTFLARE_PRIVATE_LIBDIR)
    file(REMOVE_RECURSE ${staging})
endif()
