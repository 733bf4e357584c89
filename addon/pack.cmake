# Makes the npm package trellane-<version>.tgz from a build: installs the build's "trellane" component
# (the package's layout, as addon/CMakeLists.txt describes it) into a staging folder, then packs that
# folder with npm. The binaries are stripped, as prebuilt ones are shipped.
#
#   cmake -DBUILD_DIR=<build folder> -DDESTINATION=<folder for the tarball> [-DNPM=<npm>]
#         [-DDRY_RUN=ON] -P addon/pack.cmake
#
# With DRY_RUN, npm only lists what the tarball would hold.
foreach(variable BUILD_DIR DESTINATION)
    if(NOT ${variable})
        message(FATAL_ERROR "pack.cmake: ${variable} must be given (-D${variable}=...)")
    endif()
endforeach()
if(NOT NPM)
    find_program(NPM npm REQUIRED)
endif()

# Where the build's install rules put the package under a prefix.
load_cache(${BUILD_DIR} READ_WITH_PREFIX build_ JOTFLARE_NODE_MODULES_DIR)
set(stage ${BUILD_DIR}/addon/stage)
file(REMOVE_RECURSE ${stage})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component trellane --prefix ${stage}
                        --strip
                OUTPUT_QUIET
                COMMAND_ERROR_IS_FATAL ANY)

set(dry_run)
if(DRY_RUN)
    set(dry_run --dry-run)
endif()
file(MAKE_DIRECTORY ${DESTINATION})
execute_process(COMMAND ${NPM} pack ${dry_run} --pack-destination ${DESTINATION}
                WORKING_DIRECTORY ${stage}/${build_JOTFLARE_NODE_MODULES_DIR}/trellane
                COMMAND_ERROR_IS_FATAL ANY)
