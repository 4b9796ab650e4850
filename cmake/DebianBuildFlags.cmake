# Adds the compiler and linker flags a Debian package is built with, as dpkg-buildflags gives
# them, with every hardening feature on: _FORTIFY_SOURCE, the stack protector, format checks,
# full RELRO and BIND_NOW. They go where a packager's CXXFLAGS and LDFLAGS would go, before the
# build type's own flags. Included from the top-level CMakeLists.txt before any target.

find_program(DARVIK_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)

# dpkg-buildflags maps the folder it runs in to "." in the debugging information.
function(darvik_dpkg_buildflags variable flag)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${DARVIK_DPKG_BUILDFLAGS} --get ${flag}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "dpkg-buildflags --get ${flag} failed")
    endif()
    set(${variable} ${flags} PARENT_SCOPE)
endfunction()

darvik_dpkg_buildflags(cppflags CPPFLAGS)
darvik_dpkg_buildflags(cxxflags CXXFLAGS)
darvik_dpkg_buildflags(ldflags LDFLAGS)
string(APPEND CMAKE_CXX_FLAGS " ${cppflags} ${cxxflags}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${ldflags}")
message(STATUS "Debian flags: ${cppflags} ${cxxflags}; linker: ${ldflags}")
