# Run by CPack on the staged files before it builds the Debian package: compresses the manual
# pages and the changelog, as Debian keeps them; a link to a page becomes a link to the
# compressed page. An install from the build tree leaves them as they are.
file(GLOB_RECURSE docs LIST_DIRECTORIES false
    "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man*/*.[1-9]"
    "${CPACK_TEMPORARY_DIRECTORY}/*/share/doc/*/changelog")
foreach(doc IN LISTS docs)
    if(IS_SYMLINK ${doc})
        file(READ_SYMLINK ${doc} target)
        file(REMOVE ${doc})
        file(CREATE_LINK ${target}.gz ${doc}.gz SYMBOLIC)
        continue()
    endif()
    execute_process(COMMAND gzip -9nf ${doc} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "Cannot compress ${doc}")
    endif()
endforeach()
