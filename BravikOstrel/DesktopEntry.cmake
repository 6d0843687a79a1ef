# Run by "cmake --install": installs the desktop entry `source` into the `folder` below the
# prefix, under DESTDIR when set, with its Exec line replaced by the installed `program`,
# quoted as an Exec argument, and lists it in the install's manifest as install(FILES) does.
function(ostrel_install_desktop_entry source folder program)
    # Inside a quoted Exec argument a backslash escapes \ " ` and $, and the entry's string
    # escapes every backslash once more; "%" starts a field code.
    string(REPLACE "\\" "\\\\\\\\" quoted "${program}")
    string(REPLACE "\"" "\\\\\"" quoted "${quoted}")
    string(REPLACE "`" "\\\\`" quoted "${quoted}")
    string(REPLACE "$" "\\\\$" quoted "${quoted}")
    string(REPLACE "%" "%%" quoted "${quoted}")
    file(READ "${source}" entry)
    set(bare "\nExec=BravikOstrel\n")
    string(FIND "${entry}" "${bare}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${source} has no line \"Exec=BravikOstrel\"")
    endif()
    string(REPLACE "${bare}" "\nExec=\"${quoted}\"\n" entry "${entry}")
    cmake_path(GET source FILENAME name)
    set(installed "${folder}/${name}")
    message(STATUS "Installing: $ENV{DESTDIR}${installed}")
    file(WRITE "$ENV{DESTDIR}${installed}" "${entry}")
    file(CHMOD "$ENV{DESTDIR}${installed}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
         WORLD_READ)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${installed}")
    set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
