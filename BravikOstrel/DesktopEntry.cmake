# Run by "cmake --install": writes the desktop entry `source` to `output` with its Exec line
# replaced by the installed `program`, quoted as an Exec argument.
function(ostrel_write_desktop_entry source output program)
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
    file(WRITE "${output}" "${entry}")
endfunction()
